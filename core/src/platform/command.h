#pragma once
// Runs a program as a child process from an argument list, never through a shell, and collects
// its standard output. Standard input and standard error are the null device; the child gets no
// descriptor of ours apart from its standard output.
// Thread contract: safe to call from any thread; the call blocks until the child has ended.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace zelto::platform {

struct CommandOutput {
  std::string output;            // standard output as the bytes written
  std::optional<int> exit_code;  // set when the program ended by itself with an exit status
  bool timed_out = false;        // the time limit ran out and the program was killed
};

inline constexpr std::chrono::milliseconds kDefaultCommandLimit{10'000};

// Runs argv[0] (looked up on PATH when it has no "/") with the rest as its arguments.
// Nothing when the program could not be started (missing, not executable, empty argv).
// At the time limit the child and its process group are killed and what it wrote so far is kept.
std::optional<CommandOutput> run_command(std::span<const std::string> argv,
                                         std::chrono::milliseconds limit = kDefaultCommandLimit);

// Where callers that run system tools get them run: `run_command` with the default limit, or a
// scripted stand-in in tests.
using CommandRunner = std::function<std::optional<CommandOutput>(std::span<const std::string>)>;
CommandRunner system_command_runner();

}  // namespace zelto::platform
