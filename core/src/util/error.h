#pragma once
// Errors carry a chain of texts: the failing step's context first, its causes after it.
// Where a person sees the error the chain is joined with ": "; some callers show only the
// outermost link. A typed cause (a service error, say) stays reachable through `cause_as`.

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zelto {

class Error : public std::exception {
 public:
  explicit Error(std::string message);
  Error(std::vector<std::string> chain, std::exception_ptr origin);

  // The whole chain joined with ": ".
  const char* what() const noexcept override { return joined_.c_str(); }
  // The outermost link alone.
  const std::string& outer() const noexcept { return chain_.front(); }
  const std::vector<std::string>& chain() const noexcept { return chain_; }

  // A new error with `context` in front of this one's chain.
  Error with_context(std::string context) const;

  // The typed exception this error grew from, when it is a T.
  template <class T>
  const T* cause_as() const noexcept;

 private:
  std::vector<std::string> chain_;
  std::exception_ptr origin_;
  std::string joined_;
};

// Call inside a catch block: rethrows the current exception as an Error with `context` in front.
[[noreturn]] void rethrow_with_context(std::string context);

// Runs `body`; any exception it throws comes out as an Error with `context` in front.
template <class F>
decltype(auto) with_context(std::string context, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    rethrow_with_context(std::move(context));
  }
}

// The chain of any exception as a person sees it.
std::string describe(const std::exception_ptr& error);

template <class T>
const T* Error::cause_as() const noexcept {
  if (auto* self = dynamic_cast<const T*>(this)) return self;
  if (!origin_) return nullptr;
  try {
    std::rethrow_exception(origin_);
  } catch (const T& typed) {
    // The origin is kept alive by origin_, so the address stays valid.
    return &typed;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zelto
