#pragma once
// The centre's network presence: fresh network information, the firewall rules, and once per
// run the mDNS advertisement of the learner server.
// Thread contract: `advertise` blocks its thread while the system tools run; concurrent calls
// on one Booted record register at most once (the advertisement slot's lock).
// Lifetime: the advertisement lives in the Booted record and keeps the service announced until
// the record (in practice the process) ends.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net.h"
#include "platform/firewall.h"
#include "platform/mdns_responder.h"

namespace zelto::lib {
struct Booted;
}

namespace zelto::mdns {

inline constexpr std::string_view kServiceType = "_zelto._tcp.local.";
inline constexpr std::string_view kInstanceName = "Zelto centre";
inline constexpr std::string_view kHostWord = "zelto";

struct Advertisement {
  std::unique_ptr<platform::Responder> responder;
  std::string service_name;
  std::string host_name;  // without the final dot
};

struct AdvertisementSlot {
  std::mutex mutex;
  std::optional<Advertisement> advertisement;
};

// What the centre's network start uses of the system; the real one by default.
struct Platform {
  net::InterfaceSources interfaces = net::system_interface_sources();
  platform::FirewallHost firewall = {};
  platform::ResponderStarter start_responder = platform::start_avahi_responder;
};

// Refreshes the App's network and firewall slots and, when nothing is advertised yet,
// registers the centre's service. Failures are logged, never thrown.
void advertise(lib::Booted& booted, const Platform& platform = {});

}  // namespace zelto::mdns
