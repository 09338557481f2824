#pragma once
// The running program as it was started: the executable's resolved path and the arguments,
// taken once at start, before an update can put a new file at that path. A restart executes
// that path (so the new file runs, not the replaced one the kernel still holds) with the
// original arguments (so argv[0], the window's class and `ps` stay as the user started it).
// Thread contract: program_image and restart run on any thread; restart replaces the process.

#include <filesystem>
#include <string>
#include <vector>

namespace zelto::shell {

struct ProgramImage {
  std::filesystem::path path;
  std::vector<std::string> argv;
};

// Throws Error when the running executable's path cannot be read.
ProgramImage program_image(int argc, const char* const* argv);

// Starts the program again in place of this process; returns only by throwing Error.
[[noreturn]] void restart(const ProgramImage& image);

}  // namespace zelto::shell
