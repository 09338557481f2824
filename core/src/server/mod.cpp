/*
 * Binds a listening socket, accepts connections from it and starts one coroutine per connection.
 * `serve` is the entry: it listens, raises the open-file limit, then hands both results to
 * `serve_listener`, which runs until accepting fails for good. Connections share one
 * `ServerState`, whose connection table decides whether a peer gets a slot before any coroutine is
 * started for it. Each descriptor has one owner at a time, passing from a `UniqueFd` to the Asio
 * object that takes it over.
 */
#include "server/mod.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>

#include "platform/unique_fd.h"
#include "server/http.h"
#include "util/error.h"
#include "util/log.h"

namespace zelto::server {
namespace {

using asio::ip::tcp;

// Callers pass `errno` directly, so it is read before unwinding destroys the descriptor and can
// overwrite it.
Error system_error(int code) {
  return Error(std::error_code(code, std::system_category()).message());
}

// Accept failures that concern one connection, or a passing shortage; the listener stays good.
bool transient_accept_error(int code) {
  // Linux may report a network error already pending on the new connection as the result of
  // accept, so codes such as EHOSTUNREACH say nothing about the listener. A code missing from this
  // list ends the server task.
  switch (code) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Each of these codes is also in the transient list; here they only decide whether the loop pauses
// before its next try.
bool resource_shortage(int code) {
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

}  // namespace

platform::UniqueFd listening_socket(asio::ip::address_v4 host, std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw system_error(errno);
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    throw system_error(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // `to_uint` gives the address in host byte order, while the socket call expects network order.
  address.sin_addr.s_addr = htonl(host.to_uint());
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw system_error(errno);
  if (::listen(fd.get(), kListenBacklog) != 0) throw system_error(errno);
  return fd;
}

tcp::acceptor listen(asio::any_io_executor executor, asio::ip::address_v4 host,
                     std::uint16_t port) {
  platform::UniqueFd fd = listening_socket(host, port);
  tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.assign(tcp::v4(), fd.get(), ec);
  if (ec) throw Error(ec.message());
  // Released only after `assign` succeeded: before that an error must close the descriptor here,
  // and afterwards two owners would close it twice.
  fd.release();
  return acceptor;
}

asio::awaitable<void> serve_listener(std::shared_ptr<App> app, tcp::acceptor listener,
                                     ExecutorSource next, std::span<const Route> routes,
                                     Limits limits) {
  // Built once for all connections. The router keeps pointers into `routes`, and each slot points
  // back into `state->connections`, so both must outlive the connections using them.
  auto state = std::make_shared<ServerState>(std::move(app), Router(routes), limits);
  asio::steady_timer pause(listener.get_executor());
  while (true) {
    co_await listener.async_wait(tcp::acceptor::wait_read, asio::use_awaitable);
    // One wakeup may stand for several waiting connections, so accept until the non-blocking
    // listener reports EAGAIN, then wait again.
    while (true) {
      sockaddr_in peer{};
      socklen_t peer_size = sizeof peer;
      const int fd = ::accept4(listener.native_handle(), reinterpret_cast<sockaddr*>(&peer),
                               &peer_size, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK) break;
        if (!transient_accept_error(code)) throw system_error(code);
        // A connection that could not be accepted for want of descriptors stays queued and keeps
        // the listener readable, so retrying without a pause would spin.
        if (resource_shortage(code)) {
          // Out of descriptors or memory: give the running connections a moment to end.
          pause.expires_after(std::chrono::milliseconds(100));
          co_await pause.async_wait(asio::use_awaitable);
        }
        continue;
      }
      // From here every `continue` closes the descriptor, and once a slot is held it also gives
      // the slot back.
      platform::UniqueFd accepted(fd);
      const asio::ip::address_v4 address(ntohl(peer.sin_addr.s_addr));
      // Over a cap the connection is closed at once: one device cannot take every descriptor.
      auto slot = state->connections.admit(address);
      if (!slot) continue;
      auto executor = next ? next() : listener.get_executor();
      tcp::socket socket(executor);
      boost::system::error_code ec;
      socket.assign(tcp::v4(), accepted.get(), ec);
      if (ec) continue;
      accepted.release();
      tcp::endpoint remote(address, ntohs(peer.sin_port));
      // The slot moves into the connection, so its place in the table is freed when the connection
      // lets go of it, not when this loop iteration ends.
      auto connection =
          serve_connection(state, std::move(socket), std::move(remote), std::move(*slot));
      // The completion handler receives whatever the connection throws, so one failing connection
      // does not reach the accept loop.
      asio::co_spawn(executor, std::move(connection), [](std::exception_ptr failure) {
        if (failure) log::debug(log::target::kServer, "connection ended: {}", describe(failure));
      });
    }
  }
}

asio::awaitable<void> serve(std::shared_ptr<App> app, std::uint16_t port, ExecutorSource next) {
  // Bind, limit and accept failures all end up here; the coroutine then completes normally and the
  // log line is the only sign of them.
  std::exception_ptr failure;
  try {
    auto listener = listen(co_await asio::this_coro::executor, asio::ip::address_v4::any(), port);
    // Before the first connection is accepted, so the cap comes from the raised limit.
    auto limits = raise_open_file_limit();
    // Asked of the socket rather than taken from `port`, so with port 0 the log shows the port the
    // system chose.
    const auto bound = listener.local_endpoint();
    log::info(log::target::kServer, "local server on http://{}:{}", bound.address().to_string(),
              bound.port());
    co_await serve_listener(std::move(app), std::move(listener), std::move(next), learner_routes(),
                            limits);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log::error(log::target::kCore, "local server stopped: {}", describe(failure));
}

}  // namespace zelto::server
