/*
 * Runs real programs through run_command and checks what comes back: the captured output, the exit
 * status, the timed-out mark, or no result when a program cannot start. The cases need a POSIX
 * shell and /proc, since they start actual processes.
 */
#include "platform/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace zelto::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunCommand, CapturesStandardOutputAndExitStatus) {
  struct Case {
    std::vector<std::string> argv;
    std::string output;
    std::optional<int> exit_code;
  };
  // The killed shell ends by a signal, so it gives a result without an exit code. The 100000-byte
  // case exceeds the usual Linux pipe buffer of 65536 bytes, so it only finishes if the output is
  // read while the child still runs.
  const Case cases[] = {
      {{"sh", "-c", "printf 'hello\\n'; exit 3"}, "hello\n", 3},
      // Arguments reach the program as they are: nothing is expanded or split.
      {{"printf", "%s|", "a b", "$HOME", ";echo x", "*"}, "a b|$HOME|;echo x|*|", 0},
      {{"sh", "-c", "echo out; echo err >&2"}, "out\n", 0},
      {{"sh", "-c", "kill -9 $$"}, "", std::nullopt},
      {{"sh", "-c", "head -c 100000 /dev/zero"}, std::string(100000, '\0'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto run = run_command(c.argv);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->output, c.output);
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_FALSE(run->timed_out);
  }
}

TEST(RunCommand, ReportsAProgramThatCannotStart) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"zelto-no-such-program-here"},
      {"/nonexistent/folder/hostname"},
      {"/etc/hostname"},  // exists but is not executable
  };
  for (const auto& argv : cases) {
    EXPECT_EQ(run_command(argv), std::nullopt) << (argv.empty() ? "(empty)" : argv.front());
  }
}

TEST(RunCommand, TimeLimitKillsTheChildAndWhatItStarted) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<std::string> argv = {"sh", "-c", "echo begun; sleep 30 & sleep 30"};
  // The background sleep inherits the shell's output, so killing the shell alone could keep that
  // output open for 30 seconds; the 10s bound at the end catches this.
  const auto run = run_command(argv, 200ms);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timed_out);
  EXPECT_EQ(run->exit_code, std::nullopt);
  EXPECT_EQ(run->output, "begun\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(RunCommand, ChildGetsNoInheritedDescriptors) {
  const int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  // The script needs a known number to look for. The copy made by dup2 has no close-on-exec mark
  // either, so it stays open in a child unless run_command closes it.
  ASSERT_EQ(::dup2(leaky, 200), 200);
  const std::vector<std::string> argv = {
      "sh", "-c", "if [ -e /proc/$$/fd/200 ]; then echo leaked; else echo closed; fi"};
  const auto run = run_command(argv);
  ::close(200);
  ::close(leaky);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->output, "closed\n");
}

}  // namespace
}  // namespace zelto::platform
