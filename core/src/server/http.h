#pragma once
// The HTTP/1 connection loop of the learner server: reads each request (header first, then the
// body only as the route needs it), answers it and keeps the connection alive as the client asks.
// Thread contract: one task per connection on its own worker; the shared state is read-only.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "app/record.h"
#include "server/router.h"

namespace zelto::server {

namespace asio = boost::asio;

// What every connection shares: the App and the route table.
struct ServerState {
  std::shared_ptr<App> app;
  Router router;
};

// Serves requests on `socket` until the client closes it, asks to close, or a read or write fails.
asio::awaitable<void> serve_connection(std::shared_ptr<const ServerState> state,
                                       asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer);

}  // namespace zelto::server
