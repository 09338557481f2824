#pragma once
// The frame every desktop command shares: decoding the argument object key by key in the
// table's order, the start-up check, writing the result as JSON text and turning a failure
// into the front-end's error text. A command row is its name, its argument keys and a body
// whose parameter types say how each argument is read:
//   std::string (text), bool, std::int64_t (integer), std::optional<std::string> and
//   std::optional<std::int64_t> (absent or null is none), a record or a list of records, and
//   nlohmann::json (any value, passed on unchanged).
// The body's first parameter says what it needs: `App&` (the core, through shell::booted_app,
// checked after the arguments), `shell::Shell&` (the managed state itself) or
// `shell::WindowServices&` (the window framework). It returns a value (or asio::awaitable of
// one, or void for null): records in declared order, generic objects with sorted keys.
// Thread contract: rows are immutable and shared; each call runs as its own task.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/record.h"
#include "shell.h"
#include "util/error.h"
#include "util/json.h"
#include "window_services.h"

namespace zelto::commands {

namespace asio = boost::asio;

// What every command task can reach.
struct Context {
  shell::Shell& shell;
  shell::WindowServices& window;
};

// One command call: its name and its argument object (anything but an object counts as empty).
struct Call {
  std::string_view command;
  const nlohmann::json& args;
};

// How a call ended: the result as JSON text, or the error text for the front-end.
struct Answer {
  bool ok = false;
  std::string text;
};

// A failed argument; its message is the whole "invalid args ..." text.
class ArgumentError : public Error {
 public:
  ArgumentError(std::string_view command, std::string_view key, std::string_view reason);
};

using Keys = std::vector<std::string_view>;
using Runner = asio::awaitable<std::string> (*)(Context&, const Call&, const Keys&);

struct Command {
  std::string_view name;
  // The argument keys in decoding order.
  Keys keys;
  Runner run;
};

// Runs one call to its answer; never throws.
asio::awaitable<Answer> run_command(const Command& command, Context& context,
                                    const nlohmann::json& args);

// ---- argument decoding ----

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

const nlohmann::json* find_arg(const Call& call, std::string_view key);
[[noreturn]] void missing_arg(const Call& call, std::string_view key);
[[noreturn]] void bad_arg(const Call& call, std::string_view key, const std::exception& reason);

}  // namespace detail

// Reads argument `key` of `call` as T, or throws ArgumentError.
template <class T>
T decode_arg(const Call& call, std::string_view key) {
  const nlohmann::json* value = detail::find_arg(call, key);
  if (!value) {
    if constexpr (detail::IsOptional<T>::value) {
      return std::nullopt;
    } else {
      detail::missing_arg(call, key);
    }
  }
  try {
    return json::from_value<T>(*value);
  } catch (const json::DecodeError& e) {
    detail::bad_arg(call, key, e);
  }
}

// ---- rows ----

namespace detail {

template <class T>
struct Awaited {
  using type = T;
  static constexpr bool kAwaitable = false;
};
template <class T>
struct Awaited<asio::awaitable<T>> {
  using type = T;
  static constexpr bool kAwaitable = true;
};

template <class T>
std::string result_text(const T& value) {
  return json::to_text(value);
}

// Decodes every argument in order: a braced list is evaluated left to right.
template <class... A, std::size_t... I>
std::tuple<std::decay_t<A>...> decode_all(const Call& call, const Keys& keys,
                                          std::index_sequence<I...>) {
  return std::tuple<std::decay_t<A>...>{decode_arg<std::decay_t<A>>(call, keys[I])...};
}

// The handle a body works on; a core handle keeps its App alive for the whole call.
template <class H>
struct Handle {
  std::shared_ptr<H> keep;
  H* get = nullptr;
};

template <class H>
asio::awaitable<Handle<H>> take_handle(Context& context) {
  Handle<H> handle;
  if constexpr (std::is_same_v<H, App>) {
    handle.keep = co_await shell::booted_app(context.shell);
    handle.get = handle.keep.get();
  } else if constexpr (std::is_same_v<H, shell::Shell>) {
    handle.get = &context.shell;
  } else {
    static_assert(std::is_same_v<H, shell::WindowServices>, "unknown command handle");
    handle.get = &context.window;
  }
  co_return handle;
}

template <auto Body, class R, class H, class... A>
asio::awaitable<std::string> run_body(Context& context, const Call& call, const Keys& keys) {
  auto values = decode_all<A...>(call, keys, std::index_sequence_for<A...>{});
  Handle<H> handle = co_await take_handle<H>(context);
  auto invoke = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return Body(*handle.get, std::move(std::get<I>(values))...);
  };
  using Result = typename Awaited<R>::type;
  if constexpr (Awaited<R>::kAwaitable) {
    if constexpr (std::is_void_v<Result>) {
      co_await invoke(std::index_sequence_for<A...>{});
      co_return std::string("null");
    } else {
      Result result = co_await invoke(std::index_sequence_for<A...>{});
      co_return result_text(result);
    }
  } else if constexpr (std::is_void_v<Result>) {
    invoke(std::index_sequence_for<A...>{});
    co_return std::string("null");
  } else {
    co_return result_text(invoke(std::index_sequence_for<A...>{}));
  }
}

template <auto Body>
struct BodyTraits;
template <class R, class H, class... A, R (*Body)(H&, A...)>
struct BodyTraits<Body> {
  static constexpr std::size_t kArity = sizeof...(A);
  static asio::awaitable<std::string> run(Context& context, const Call& call, const Keys& keys) {
    return run_body<Body, R, H, A...>(context, call, keys);
  }
};

}  // namespace detail

// One row of the table: `command<&body>("exam_goto", "sessionId", "index")`.
template <auto Body, class... Keys>
Command command(std::string_view name, Keys... keys) {
  static_assert(sizeof...(Keys) == detail::BodyTraits<Body>::kArity,
                "one key per argument of the body");
  return Command{name, {std::string_view(keys)...}, &detail::BodyTraits<Body>::run};
}

}  // namespace zelto::commands
