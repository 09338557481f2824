#pragma once
// The HTTP/1 connection loop of the learner server: reads each request (header first, then the
// body only as the route needs it), answers it and keeps the connection alive as the client asks.
// A request must arrive within the limits' time from its first byte, an idle connection ends
// after the idle time, a reply that its client stops taking ends after the request time, and
// request bodies being read share one byte budget, of which each address has a share.
// Thread contract: one task per connection on its own worker; the shared state is thread-safe.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "app/record.h"
#include "server/limits.h"
#include "server/router.h"

namespace zelto::server {

namespace asio = boost::asio;

// What every connection shares: the App, the route table, the limits, the body budget and the
// connection caps.
struct ServerState {
  ServerState(std::shared_ptr<App> shared_app, Router table, Limits chosen)
      : app(std::move(shared_app)),
        router(std::move(table)),
        limits(chosen),
        bodies(chosen.body_bytes, chosen.body_bytes_per_address),
        connections(chosen.per_address, chosen.total) {}

  std::shared_ptr<App> app;
  Router router;
  Limits limits;
  BodyBudget bodies;
  ConnectionTable connections;
};

// Serves requests on `socket` until the client closes it, asks to close, or a read or write fails.
// `slot` holds the connection's place in the connection caps until it ends.
asio::awaitable<void> serve_connection(std::shared_ptr<ServerState> state,
                                       asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
                                       ConnectionTable::Slot slot);

}  // namespace zelto::server
