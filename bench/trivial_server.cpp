/*
 * Answers each HTTP request it can parse with "ok", on one io_context per thread. One coroutine on
 * the first context accepts connections and deals the sockets out in turn; from then on a
 * connection's reads and writes run on its own context's thread. `serve_trivial` reports the port
 * before it starts a worker, and then blocks in the joins.
 */
#include "trivial_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace zelto::bench {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

asio::awaitable<void> serve_one(tcp::socket socket) {
  // Kept across requests, because a read may take in bytes of the next one.
  boost::beast::flat_buffer buffer;
  boost::system::error_code ec;
  auto with = asio::redirect_error(asio::use_awaitable, ec);
  while (true) {
    http::request<http::string_body> request;
    co_await http::async_read(socket, buffer, request, with);
    if (ec) break;
    http::response<http::string_body> response(http::status::ok, request.version());
    response.set(http::field::content_type, "text/plain");
    response.keep_alive(request.keep_alive());
    response.body() = "ok";
    response.prepare_payload();
    co_await http::async_write(socket, response, with);
    if (ec || !request.keep_alive()) break;
  }
}

asio::awaitable<void> accept_all(tcp::acceptor& acceptor,
                                 std::vector<std::unique_ptr<asio::io_context>>& contexts) {
  std::size_t next = 0;
  while (true) {
    auto& context = *contexts[next++ % contexts.size()];
    // A socket stays with the context it is made on, so the choice comes before the accept: with 4
    // threads, connections 0, 4 and 8 go to context 0.
    tcp::socket socket(context);
    co_await acceptor.async_accept(socket, asio::use_awaitable);
    socket.set_option(tcp::no_delay(true));
    asio::co_spawn(context, serve_one(std::move(socket)), asio::detached);
  }
}

}  // namespace

void serve_trivial(unsigned threads, void (*ready)(std::uint16_t port)) {
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (unsigned i = 0; i < threads; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
  tcp::acceptor acceptor(*contexts[0], tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // The acceptor already listens here, on a port the system chose, so clients that connect before
  // the workers run wait in the backlog.
  ready(acceptor.local_endpoint().port());
  asio::co_spawn(*contexts[0], accept_all(acceptor, contexts), asio::detached);
  std::vector<std::thread> workers;
  for (auto& context : contexts) {
    workers.emplace_back([io = context.get()] {
      // Without the guard, `run` on a context that has no connection yet would return and its
      // thread would end.
      auto guard = asio::make_work_guard(*io);
      io->run();
    });
  }
  for (auto& w : workers) w.join();
}

}  // namespace zelto::bench
