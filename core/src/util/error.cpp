/*
 * Builds and extends the context chains of errors, and turns an in-flight exception of whatever
 * type into such a chain by rethrowing it and catching by type. The joined text is computed once,
 * at construction, so what() only returns a stored string.
 */
#include "util/error.h"

#include <typeinfo>

namespace zelto {
namespace {

std::string join(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& link : chain) {
    // Tests the text so far, not the position: {"a", "b"} gives "a: b", but {"", "b"} gives just
    // "b".
    if (!out.empty()) out += ": ";
    out += link;
  }
  return out;
}

}  // namespace

Error::Error(std::string message) : chain_{std::move(message)}, joined_(chain_.front()) {}

Error::Error(std::vector<std::string> chain, std::exception_ptr origin)
    : chain_(std::move(chain)), origin_(std::move(origin)) {
  // Keeps the chain non-empty, since outer() takes its front.
  if (chain_.empty()) chain_.emplace_back();
  joined_ = join(chain_);
}

Error Error::with_context(std::string context) const {
  std::vector<std::string> chain;
  chain.reserve(chain_.size() + 1);
  chain.push_back(std::move(context));
  chain.insert(chain.end(), chain_.begin(), chain_.end());
  return Error(std::move(chain), origin_);
}

void rethrow_with_context(std::string context) {
  try {
    throw;
  } catch (const Error& e) {
    // Exact type match: a plain Error is only a chain, so it grows in place and keeps its earlier
    // origin.
    if (typeid(e) == typeid(Error)) throw e.with_context(std::move(context));
    // An error of a type of its own (a store's, say) becomes the origin, so that cause_as still
    // finds it once it has a context.
    std::vector<std::string> chain{std::move(context)};
    chain.insert(chain.end(), e.chain().begin(), e.chain().end());
    throw Error(std::move(chain), std::current_exception());
  } catch (const std::exception& e) {
    throw Error({std::move(context), e.what()}, std::current_exception());
  } catch (...) {
    throw Error({std::move(context), "unknown error"}, std::current_exception());
  }
}

std::string describe(const std::exception_ptr& error) {
  try {
    // Needs a non-null pointer.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace zelto
