// Bytes from a client through the learner server's connection loop, parser, router, guards and
// handlers, on a real core in centre mode. Each input is one connection (a socket pair): sent
// whole, then the sending side closed; the server must end the connection without fault.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "db/repo.h"
#include "lib.h"
#include "net/fake_network.h"
#include "platform/credential_store.h"
#include "platform/unique_fd.h"
#include "server/http.h"
#include "server/routes.h"
#include "util/async.h"

namespace {

using namespace zelto;
namespace asio = boost::asio;

struct Centre {
  std::filesystem::path home;
  util::Runtime runtime{2, 4};
  std::unique_ptr<platform::FileCredentialStore> credentials;
  std::shared_ptr<App> app;
  std::shared_ptr<server::ServerState> state;

  Centre() {
    char name[] = "/tmp/fuzz-centre-XXXXXX";
    home = ::mkdtemp(name);
    credentials = std::make_unique<platform::FileCredentialStore>(home / "config");
    lib::Environment env{runtime.blocking(), *credentials};
    env.centre_network = testing::offline_platform();
    env.start_tasks = false;
    app = runtime.run_sync(lib::open(home / "data", "0.3.0", 65516, env)).app;
    runtime.run_sync(repo::set_setting(app->db, "mode", "centre"));
    runtime.run_sync(repo::set_setting(app->db, "setupDone", "1"));
    server::Limits limits;
    limits.request_time = std::chrono::seconds(2);
    limits.per_address = 1 << 20;  // connections still ending as the next input starts
    state = std::make_shared<server::ServerState>(app, server::Router(server::learner_routes()),
                                                  limits);
  }
};

Centre& centre() {
  static Centre* made = new Centre();  // lives for the whole run
  return *made;
}

// Sends everything, closes the sending side and reads until the server closes (or 5 s pass).
void exchange(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  bool closed_sending = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[16384];
  while (std::chrono::steady_clock::now() < until) {
    if (sent == bytes.size() && !closed_sending) {
      ::shutdown(fd, SHUT_WR);
      closed_sending = true;
    }
    pollfd watch{fd, static_cast<short>(POLLIN | (closed_sending ? 0 : POLLOUT)), 0};
    if (::poll(&watch, 1, 100) <= 0) continue;
    if (watch.revents & POLLOUT) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0) sent = bytes.size();  // the server stopped reading
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
    if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
      const auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
    }
  }
  __builtin_trap();  // the server held a finished connection
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& c = centre();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return 0;
  platform::UniqueFd ours(pair[0]);
  auto executor = c.runtime.executor();
  asio::ip::tcp::socket socket(executor);
  boost::system::error_code ec;
  socket.assign(asio::ip::tcp::v4(), pair[1], ec);
  if (ec) return 0;
  auto slot = c.state->connections.admit(asio::ip::address_v4::loopback());
  if (!slot) __builtin_trap();
  const asio::ip::tcp::endpoint peer(asio::ip::address_v4::loopback(), 40000);
  asio::co_spawn(executor,
                 server::serve_connection(c.state, std::move(socket), peer, std::move(*slot)),
                 asio::detached);
  exchange(ours.get(), std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
