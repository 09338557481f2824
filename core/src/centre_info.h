#pragma once
// The centre's identity and how learners reach it, as the desktop's app status shows it.
// Thread contract: pure functions of their inputs; the caller copies the App's network,
// firewall and advertised-host slots (each under its own lock) into a CentreReach first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net_info.h"
#include "util/json.h"

namespace zelto::app {

struct CentreInfo {
  std::string id;
  std::string name;
  std::string state;
  std::string phone;
  std::string owner_username;
  std::string address;
  std::optional<std::string> hostname;
  std::uint16_t port = 0;
  std::string wifi;
  bool firewall_ok = true;
  std::optional<std::string> firewall_hint;
  bool multiple_networks = false;
  std::string computer;

  bool operator==(const CentreInfo&) const = default;
};
ZELTO_JSON_RECORD(CentreInfo, id, name, state, phone, (owner_username, json::key("ownerUsername")),
                  address, hostname, port, wifi, (firewall_ok, json::key("firewallOk")),
                  (firewall_hint, json::key("firewallHint")),
                  (multiple_networks, json::key("multipleNetworks")), computer)

// What the running centre knows about reaching it, copied out of the App.
struct CentreReach {
  std::optional<net::NetworkInfo> network;    // none before the network was examined
  std::optional<net::FirewallResult> firewall;  // none before the firewall was set up
  std::optional<std::string> advertised_host;
  std::uint16_t port = 0;
  std::string computer;  // this computer's label
};

// The centre information from the text of the setting `centre`; none when that text does not
// read as a stored centre (a required member missing or repeated, a wrong type, not JSON).
std::optional<CentreInfo> centre_info_from(std::string_view centre_setting,
                                           const CentreReach& reach);

}  // namespace zelto::app
