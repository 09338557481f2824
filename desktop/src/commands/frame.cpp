/*
 * Looks up command arguments, words their failures, and turns one command run into one answer.
 * Decoding errors are thrown as ArgumentError from inside the run, so run_command catches them
 * like a failure of the body itself and the caller gets text instead of an exception.
 */
#include "commands/frame.h"

#include <fmt/format.h>

#include "error_text.h"

namespace zelto::commands {

ArgumentError::ArgumentError(std::string_view command, std::string_view key,
                             std::string_view reason)
    : Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason)) {}

namespace detail {

const nlohmann::json* find_arg(const Call& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  // A key that is present with null is still found; its type's decoder then decides whether null
  // is accepted.
  return it == call.args.end() ? nullptr : &*it;
}

void missing_arg(const Call& call, std::string_view key) {
  throw ArgumentError(call.command, key,
                      fmt::format("command {} missing required key {}", call.command, key));
}

void bad_arg(const Call& call, std::string_view key, const std::exception& reason) {
  throw ArgumentError(call.command, key, reason.what());
}

}  // namespace detail

asio::awaitable<Answer> run_command(const Command& command, Context& context,
                                    const nlohmann::json& args) {
  const Call call{command.name, args};
  std::exception_ptr failure;
  try {
    auto text = co_await command.run(context, call, command.keys);
    Answer answer{true, std::move(text)};
    co_return answer;
  } catch (...) {
    failure = std::current_exception();
  }
  Answer answer{false, shell::error_text(failure)};
  co_return answer;
}

}  // namespace zelto::commands
