#pragma once
// Routes the front-end's named commands: an exact name match starts the command as its own task
// on the runtime and answers through `reply` when it ends; an unknown name starts nothing.
// Thread contract: invoke_handler is called on the window's thread and never waits; `reply`
// runs on a runtime thread, once per handled call.
// Lifetime: the Shell, the window services and the runtime outlive every task.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/frame.h"
#include "util/async.h"

namespace zelto::shell {

using Reply = std::function<void(commands::Answer)>;

struct Dispatcher {
  Shell& shell;
  WindowServices& window;
  util::Runtime& runtime;
};

// True when `name` is a command of the table (its task is then started); false otherwise, and
// the window layer answers "Command {name} not found".
bool invoke_handler(const Dispatcher& dispatcher, std::string_view name, nlohmann::json args,
                    Reply reply);

}  // namespace zelto::shell
