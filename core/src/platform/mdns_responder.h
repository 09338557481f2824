#pragma once
// The mDNS/DNS-SD responder: on Linux the Avahi daemon, reached through its client library,
// whose event loop runs on a thread of its own. A responder registers one service with an
// address record for the service's host name; the records stay announced while it lives.
// Thread contract: a Responder is used by one thread at a time; its callbacks log only.
// Lifetime: destroying it withdraws the records and stops its thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelto::platform {

struct ServiceDescription {
  std::string type;      // "_name._tcp.local."
  std::string instance;  // the service's own name
  std::string host;      // "name.local."
  std::string address;   // IPv4 dotted decimal, published for `host`
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;  // in order
};

class Responder {
 public:
  virtual ~Responder() = default;
  // Prepares the service and its host's address record; throws zelto::Error when refused.
  virtual void describe(const ServiceDescription& service) = 0;
  // Hands what `describe` prepared to the responder; throws zelto::Error when refused.
  virtual void publish() = 0;
};

// Starts a responder; throws zelto::Error when none can be started (no Avahi daemon answers).
using ResponderStarter = std::function<std::unique_ptr<Responder>()>;

std::unique_ptr<Responder> start_avahi_responder();

}  // namespace zelto::platform
