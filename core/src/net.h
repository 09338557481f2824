#pragma once
// The centre's network helpers: the address learners should use (Wi-Fi preferred) with its join
// address, and the firewall rules that let the learner server and mDNS in.
// Thread contract: both operations run on the calling thread, block while the system tools they
// start run, and never throw; they keep no state between calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net_info.h"
#include "platform/firewall.h"
#include "platform/interfaces.h"

namespace zelto::net {

inline constexpr std::string_view kRuleNameBase = "Zelto centre";
inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr std::string_view kRulesAdded = "Firewall rules added (program + TCP/UDP).";
inline constexpr std::string_view kRulesIncomplete =
    "Could not add firewall rules automatically — elevation may be required.";

// Where the interface list comes from; the system's by default, fixed lists in tests.
struct InterfaceSources {
  std::function<std::vector<platform::InterfaceAddress>()> addresses;
  std::function<std::vector<std::string>()> wifi_names;  // names of the wireless adapters
  std::function<std::optional<std::string>(const std::string& interface)> ssid;
};
InterfaceSources system_interface_sources();

// The usable IPv4 addresses sorted Wi-Fi, wired, other; the first one chosen. Loopback
// (127.0.0.1, label "Unknown", interface "none") when nothing is usable.
NetworkInfo network_info(std::uint16_t port,
                         const InterfaceSources& sources = system_interface_sources());

// The learner server's TCP port and mDNS's UDP port. Linux filters ports, not programs, so
// the program rule is always reported as in place.
FirewallResult add_firewall_rules(std::uint16_t port, const platform::FirewallHost& host = {});

}  // namespace zelto::net
