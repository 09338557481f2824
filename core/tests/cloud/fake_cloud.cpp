/*
 * Runs the fake online service as a Node child process and talks to its control paths over HTTP.
 * start() connects two pipes to the child: one becomes its standard input and is held open for as
 * long as the fixture lives, the other carries back the line naming the port. Every later URL is
 * built from that port. The destructor closes the input pipe, waits for the child and kills it if
 * it lingers.
 */
#include "cloud/fake_cloud.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace zelto::testing {
namespace {

std::filesystem::path fake_dir() { return std::filesystem::path(ZELTO_SOURCE_DIR) / "tests" / "e2e"; }

size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A null post_body makes this a GET. libcurl copies neither the POST text nor the header list, so
// both must outlive the perform call. The HTTP status is not looked at: a transport failure throws
// here, and an answer that is not JSON throws in parse.
nlohmann::json exchange(const std::string& url, const std::string* post_body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10'000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "content-type: application/json"), curl_slist_free_all);
  if (post_body) {
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  }
  if (curl_easy_perform(easy.get()) != CURLE_OK) throw std::runtime_error("fake cloud control failed: " + url);
  return nlohmann::json::parse(body);
}

}  // namespace

std::optional<FakeCloud> FakeCloud::start() {
  const auto dir = fake_dir();
  if (!std::filesystem::exists(dir / "node_modules" / "graphql")) return std::nullopt;
  int in[2];
  int out[2];
  // Close-on-exec keeps the child from inheriting the parent's write end of its own input, which
  // would stop it from ever seeing end of file. The dup2 actions below give it plain copies of the
  // two ends it needs.
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = (dir / "fake-cloud" / "server.js").string();
  char node[] = "node";
  std::string script_arg = script;
  char* argv[] = {node, script_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::nullopt;
  }

  // The first line is "port N"; give up after ten seconds.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    // Waiting 100 ms at a time lets the loop look at the deadline again while the child is silent.
    // If the child exits early, read returns 0 and the loop ends, which works because the parent
    // has closed its copy of out[1].
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  // The fixture takes over the child and the pipe before the line is checked, so the throw below
  // still ends the process through the destructor.
  FakeCloud fake(pid, in[1], 0);
  if (!line.starts_with("port ")) throw std::runtime_error("fake cloud did not start: " + line);
  // For "port 41233\n", substr(5) leaves "41233\n" and stoi stops at the newline.
  fake.port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  return fake;
}

// The source is left with -1 in both handles, so its destructor neither closes the pipe nor waits
// for the child.
FakeCloud::FakeCloud(FakeCloud&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stdin_fd_(std::exchange(other.stdin_fd_, -1)), port_(other.port_) {}

FakeCloud::~FakeCloud() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the fake ends when its standard input closes
  if (pid_ > 0) {
    // Fifty waits of 100 ms give the child about five seconds to leave by itself. The last waitpid
    // after SIGKILL collects it, so no zombie remains.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(100'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string FakeCloud::graphql_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/graphql"; }

nlohmann::json FakeCloud::control_get(const std::string& what) const {
  return exchange("http://127.0.0.1:" + std::to_string(port_) + "/__control/" + what, nullptr);
}

nlohmann::json FakeCloud::control_post(const std::string& what, const nlohmann::json& body) const {
  const std::string text = body.dump();
  return exchange("http://127.0.0.1:" + std::to_string(port_) + "/__control/" + what, &text);
}

}  // namespace zelto::testing
