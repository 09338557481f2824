/*
 * Looks up a command by name and spawns a task that runs it and hands over its answer.
 */
#include "dispatcher.h"

#include "commands/table.h"

namespace zelto::shell {

namespace {

// Arguments and reply are held by value, as the task outlives invoke_handler; the command pointer
// refers to the static table.
asio::awaitable<void> command_task(const commands::Command* command, commands::Context context,
                                   nlohmann::json args, Reply reply) {
  auto answer = co_await commands::run_command(*command, context, args);
  reply(std::move(answer));
}

}  // namespace

bool invoke_handler(const Dispatcher& dispatcher, std::string_view name, nlohmann::json args,
                    Reply reply) {
  const commands::Command* command = commands::find_command(name);
  if (!command) return false;
  commands::Context context{dispatcher.shell, dispatcher.window};
  dispatcher.runtime.spawn(command_task(command, context, std::move(args), std::move(reply)));
  return true;
}

}  // namespace zelto::shell
