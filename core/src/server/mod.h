#pragma once
// The learner HTTP server: the listener on every IPv4 interface and the task that serves it for
// the whole run. Requests are routed through the learner route table (routes.h); "/assets" is the
// picture folder; every other path is the embedded learner web app.
// Thread contract: `serve` runs as one task; each connection is a task of its own on the worker
// that `next` hands out (round-robin over the runtime's io_contexts). There is no stop: the
// server ends with the process.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "app/record.h"
#include "platform/unique_fd.h"
#include "server/limits.h"
#include "server/routes.h"

namespace zelto::server {

namespace asio = boost::asio;

inline constexpr int kListenBacklog = 128;

// Where each accepted connection runs; empty: on the listener's own executor.
using ExecutorSource = std::function<asio::any_io_executor()>;

// A socket bound to address:port and listening (backlog 128, close-on-exec, non-blocking, with
// SO_REUSEADDR: on Linux it lets a restart bind while connections of the last run sit in
// TIME-WAIT, and still refuses a port that a live listener holds). Throws zelto::Error with the
// system's text on failure.
platform::UniqueFd listening_socket(asio::ip::address_v4 address, std::uint16_t port);

// listening_socket, as an acceptor on `executor`.
asio::ip::tcp::acceptor listen(asio::any_io_executor executor, asio::ip::address_v4 address,
                               std::uint16_t port);

// Accepts and serves connections with `routes` (the learner table unless told otherwise) until
// accepting fails for good (thrown). The routes must outlive the task. A connection over the
// limits' caps is closed as soon as it is accepted.
asio::awaitable<void> serve_listener(std::shared_ptr<App> app, asio::ip::tcp::acceptor listener,
                                     ExecutorSource next = {},
                                     std::span<const Route> routes = learner_routes(),
                                     Limits limits = {});

// The server task: listens on the port, raises the open-file limit (raise_open_file_limit), logs
// "local server on http://0.0.0.0:{port}" and serves within the connection cap that results.
// Returns only after a failure, which it logs as "local server stopped: {error}".
asio::awaitable<void> serve(std::shared_ptr<App> app, std::uint16_t port, ExecutorSource next = {});

}  // namespace zelto::server
