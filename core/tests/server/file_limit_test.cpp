// The real centre in a process of its own, started as a desktop session starts programs: a soft
// open-file limit of 1,024 under a high hard one. A classroom of phones, each from its own
// address with the few keep-alive connections phone browsers keep, is served whole.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cannot_run.h"
#include "server/http_client.h"

extern char** environ;

namespace zelto::testing {
namespace {

constexpr int kPhones = 1'000;
constexpr int kConnectionsEach = 3;
// The connections of this process and the server's, with room for their other files.
constexpr rlim_t kFilesNeeded = kPhones * kConnectionsEach + 1'024;

// `argv` as a child whose first line of output is "port N"; ended by closing its input.
class Centre {
 public:
  explicit Centre(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) pid_ = -1;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && line.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const auto n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.starts_with("port ")) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  }
  Centre(const Centre&) = delete;
  Centre& operator=(const Centre&) = delete;
  ~Centre() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(100'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // 0 when it did not start.
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::uint16_t port_ = 0;
};

std::string phone_address(int n) {
  return "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

TEST(FileLimit, AClassroomIsServedFromASoftLimitOf1024) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < kFilesNeeded)
    ZELTO_CANNOT_RUN("the hard open-file limit is " << files.rlim_max);
  // This process holds every phone's connections.
  rlimit raised = files;
  raised.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);

  Centre centre(
      {"prlimit", "--nofile=1024:" + std::to_string(files.rlim_max), "--", ZELTO_CENTRE_FIXTURE});
  if (centre.port() == 0) ZELTO_CANNOT_RUN("prlimit or the centre fixture did not start");

  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int phone = 0; phone < kPhones; ++phone) {
    for (int i = 0; i < kConnectionsEach; ++i) {
      connections.push_back(std::make_unique<RawConnection>(centre.port(), phone_address(phone)));
    }
  }
  int unanswered = 0;
  std::string first_failure;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    connections[i]->send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto reply = connections[i]->receive_some();
    if (reply && reply->starts_with("HTTP/1.1 200")) continue;
    if (unanswered++ == 0) {
      first_failure = "connection " + std::to_string(i) + ": " + reply.value_or("(no reply)");
    }
  }
  EXPECT_EQ(unanswered, 0) << first_failure;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace
}  // namespace zelto::testing
