#pragma once
// The table of every desktop command: name, argument keys and body.
// Thread contract: built once on first use, immutable afterwards; safe from any thread.

#include <span>
#include <string_view>

#include "commands/frame.h"

namespace zelto::commands {

std::span<const Command> command_table();

// The row whose name equals `name` exactly (case-sensitive, whole name), or null.
const Command* find_command(std::string_view name);

}  // namespace zelto::commands
