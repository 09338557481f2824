/*
 * Starts a program with posix_spawn, gathers its standard output through a pipe and reports how it
 * ended. One deadline, fixed at the start, covers both phases: reading until the pipe closes, then
 * polling for the exit. Running out of time in either phase kills the child's process group. Once
 * started, the child is waited for before the result is returned, so it does not linger as a
 * zombie.
 */
#include "platform/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

extern char** environ;

namespace zelto::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this is read and dropped so the child never blocks on a full pipe.
constexpr std::size_t kMaxOutputBytes = std::size_t{4} * 1024 * 1024;

struct SpawnActions {
  posix_spawn_file_actions_t value{};
  SpawnActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&value); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t value{};
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

int remaining_ms(Clock::time_point deadline) {
  // Rounds up, so 0.3 ms left becomes 1 and the caller does not give up before the deadline; a
  // passed deadline gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A child ended by a signal has no exit status and yields nothing.
std::optional<int> exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::optional<CommandOutput> run_command(std::span<const std::string> argv,
                                         std::chrono::milliseconds limit) {
  if (argv.empty() || argv.front().empty()) return std::nullopt;
  const auto deadline = Clock::now() + limit;

  int ends[2];
  // Close-on-exec keeps both ends out of programs started by other threads. The copy made by dup2
  // lacks the flag, so the child's standard output survives its exec.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions.value, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions.value, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors opened elsewhere without close-on-exec must not leak into the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);

  SpawnAttributes attributes;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t all_signals;
  sigfillset(&all_signals);
  // Blocked and ignored signals are inherited through exec, so both are reset; otherwise the
  // program might not react to a signal such as SIGTERM.
  posix_spawnattr_setsigmask(&attributes.value, &no_signals);
  posix_spawnattr_setsigdefault(&attributes.value, &all_signals);
  // Its own process group, so the time limit also ends whatever the child started.
  posix_spawnattr_setpgroup(&attributes.value, 0);
  posix_spawnattr_setflags(&attributes.value,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], &actions.value, &attributes.value, args.data(), environ) != 0) {
    return std::nullopt;
  }
  // While the parent holds a write end, read never reports the end of the output and the loop
  // below would run to the time limit.
  write_end.reset();

  CommandOutput result;
  // The child leads its own group, so its pid is also the group id, and the negative value signals
  // the whole group.
  auto kill_child = [&] {
    ::kill(-pid, SIGKILL);
    result.timed_out = true;
  };

  char buffer[8192];
  for (;;) {
    pollfd watch{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, remaining_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      // A poll that fails for another reason also ends the child, and it is reported as timed out.
      kill_child();
      break;
    }
    if (ready == 0) {
      kill_child();
      break;
    }
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    // The end comes only when all holders of the write end have closed it, including processes the
    // child started.
    if (n == 0) break;
    // With 100 bytes of room left and 8192 read, 100 are kept; after that room is 0 and reading
    // goes on.
    const auto room = kMaxOutputBytes - result.output.size();
    result.output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }

  if (result.timed_out) {
    wait_blocking(pid);
    return result;
  }
  // The output is closed; the child normally ends right after. Poll its exit within the limit.
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = exit_code_of(status);
      return result;
    }
    // If the child cannot be waited for, the output is returned without an exit code.
    if (done < 0 && errno != EINTR) return result;
    if (remaining_ms(deadline) == 0) {
      kill_child();
      wait_blocking(pid);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

CommandRunner system_command_runner() {
  return [](std::span<const std::string> argv) { return run_command(argv); };
}

}  // namespace zelto::platform
