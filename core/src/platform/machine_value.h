#pragma once
// This computer's stable machine value on Linux: the system's machine id. It names the computer
// in its machine identity, as the registry's MachineGuid does on Windows.
// Thread contract: safe from any thread; reads the file on every call.

#include <filesystem>
#include <optional>
#include <string>

namespace zelto::platform {

inline constexpr const char* kMachineIdFile = "/etc/machine-id";

// The file's text, read as UTF-8 with invalid sequences replaced and trimmed of white space.
// Nothing when the file is missing, unreadable or holds only white space.
std::optional<std::string> read_machine_value(const std::filesystem::path& file = kMachineIdFile);

}  // namespace zelto::platform
