#pragma once
// What the centre server records in the App about how learners reach this computer.
// Plain values, copied out of the App under its locks.

#include <optional>
#include <string>
#include <vector>

namespace zelto::net {

// Declared in sort order: Wi-Fi entries come first in an interface list.
enum class InterfaceKind { WiFi, Ethernet, Unknown };

// One usable IPv4 address of one interface.
struct NetInterface {
  std::string name;     // as the enumeration reports it
  std::string address;  // dotted decimal
  InterfaceKind kind = InterfaceKind::Unknown;

  bool operator==(const NetInterface&) const = default;
};

struct NetworkInfo {
  std::string label;  // the Wi-Fi network's name, or a word for the kind of connection
  std::string interface_name;
  std::string address;
  std::string url;  // the join address "http://{address}:{port}"
  InterfaceKind kind = InterfaceKind::Unknown;
  std::vector<NetInterface> interfaces;  // every usable address, Wi-Fi first
  bool multiple_networks = false;        // both a Wi-Fi and a wired entry are listed

  bool operator==(const NetworkInfo&) const = default;
};

struct FirewallResult {
  std::string message;
  std::optional<std::string> hint;  // a command a person can run; only when a rule is missing
  bool ok = false;                  // every rule is in place
  bool program_ok = false;
  bool ports_ok = false;                // the learner server's TCP port and mDNS's UDP port
  std::vector<std::string> added = {};  // what this attempt added, as the firewall tool names it

  bool operator==(const FirewallResult&) const = default;
};

}  // namespace zelto::net
