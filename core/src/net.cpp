/*
 * Reduces the machine's adapters to one address learners can join, and asks the platform layer to
 * open the ports. Addresses are filtered, classified by adapter name, sorted by kind, and the
 * first one supplies the label and URL. Sources that throw or are unset count as empty, so a
 * result always comes back, at worst the loopback one.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>

#include "platform/netsh_wlan.h"
#include "platform/wifi_ssid.h"
#include "util/text.h"

namespace zelto::net {
namespace {

// Virtual, tunnel and bridge adapters that learners' devices cannot reach.
constexpr std::array<std::string_view, 20> kExcludedWords = {
    "docker",    "veth",     "vethernet", "vmware", "virtualbox", "vbox",     "hyper-v",
    "tailscale", "zerotier", "hamachi",   "teredo", "isatap",     "loopback", "utun",
    "llw",       "awdl",     "bridge",    "tun",    "tap",        "ppp"};

constexpr std::string_view kNoInterface = "none";
constexpr std::string_view kLoopback = "127.0.0.1";

bool usable_address(const std::string& text) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  const auto host = ntohl(parsed.s_addr);
  if (host == 0) return false;
  if ((host >> 24) == 127) return false;     // 127.0.0.0/8
  if ((host >> 16) == 0xA9FE) return false;  // 169.254.0.0/16
  return true;
}

// Matches anywhere in the name, which must already be lower case: "docker0" is excluded through
// "docker".
bool excluded_name(const std::string& lower) {
  return std::any_of(kExcludedWords.begin(), kExcludedWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// The system's list of wireless adapters is asked first because a name can mislead: "en0" is Wi-Fi
// if listed there, and Ethernet otherwise. Without a match the name decides: "wlp3s0" is Wi-Fi,
// "enp2s0" Ethernet, "usb0" Unknown.
InterfaceKind classify(const std::string& name, const std::vector<std::string>& wifi_names) {
  const auto normalised = platform::normalise_adapter_name(name);
  for (const auto& wifi : wifi_names) {
    if (platform::normalise_adapter_name(wifi) == normalised) return InterfaceKind::WiFi;
  }
  const auto lower = util::to_lower(name);
  auto contains = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  if (contains("wi-fi") || contains("wlan") || contains("wireless") || lower.starts_with("wl"))
    return InterfaceKind::WiFi;
  if (lower.starts_with("eth") || lower.starts_with("en") || contains("ethernet"))
    return InterfaceKind::Ethernet;
  return InterfaceKind::Unknown;
}

// A source that fails counts as one that found nothing.
template <class T, class F>
T or_empty(const F& source) {
  try {
    // An empty std::function would throw when called, so it is tested first.
    if (source) return source();
  } catch (const std::exception&) {
  }
  return T{};
}

std::string join_url(std::string_view address, std::uint16_t port) {
  return fmt::format("http://{}:{}", address, port);
}

}  // namespace

// Nothing is queried here; each function asks the system when network_info calls it, so every call
// sees the current adapters.
InterfaceSources system_interface_sources() {
  return {
      .addresses = [] { return platform::interface_addresses(); },
      .wifi_names = [] { return platform::wireless_interfaces(); },
      .ssid =
          [](const std::string& interface) {
            return platform::wifi_ssid(interface, platform::system_command_runner());
          },
  };
}

NetworkInfo network_info(std::uint16_t port, const InterfaceSources& sources) {
  const auto wifi_names = or_empty<std::vector<std::string>>(sources.wifi_names);
  NetworkInfo info;
  for (auto& entry : or_empty<std::vector<platform::InterfaceAddress>>(sources.addresses)) {
    if (!usable_address(entry.address) || excluded_name(util::to_lower(entry.name))) continue;
    // Has to be worked out before the next line moves the name away.
    const auto kind = classify(entry.name, wifi_names);
    info.interfaces.push_back({std::move(entry.name), std::move(entry.address), kind});
  }
  // Kinds compare by their order in the enum, and the stable sort keeps the system's order within
  // a kind: enp2s0, wlp3s0, wlan1 become wlp3s0, wlan1, enp2s0, so wlp3s0 is chosen.
  std::stable_sort(info.interfaces.begin(), info.interfaces.end(),
                   [](const NetInterface& a, const NetInterface& b) { return a.kind < b.kind; });
  auto listed = [&](InterfaceKind kind) {
    return std::any_of(info.interfaces.begin(), info.interfaces.end(),
                       [&](const NetInterface& i) { return i.kind == kind; });
  };
  // Two Wi-Fi adapters alone do not count, nor does an Unknown one beside a Wi-Fi.
  info.multiple_networks = listed(InterfaceKind::WiFi) && listed(InterfaceKind::Ethernet);

  // Must return here: front() below needs at least one entry.
  if (info.interfaces.empty()) {
    info.label = "Unknown";
    info.interface_name = kNoInterface;
    info.address = kLoopback;
    info.kind = InterfaceKind::Unknown;
    info.url = join_url(info.address, port);
    return info;
  }
  const auto& chosen = info.interfaces.front();
  info.interface_name = chosen.name;
  info.address = chosen.address;
  info.kind = chosen.kind;
  switch (chosen.kind) {
    case InterfaceKind::WiFi: {
      std::optional<std::string> ssid;
      try {
        // Asked for the chosen Wi-Fi adapter only. A failure, no name or an empty name all give
        // the label "Wi-Fi".
        if (sources.ssid) ssid = sources.ssid(chosen.name);
      } catch (const std::exception&) {
      }
      info.label = ssid && !ssid->empty() ? *ssid : "Wi-Fi";
      break;
    }
    case InterfaceKind::Ethernet:
      info.label = "Ethernet";
      break;
    case InterfaceKind::Unknown:
      info.label = "Unknown";
      break;
  }
  info.url = join_url(info.address, port);
  return info;
}

FirewallResult add_firewall_rules(std::uint16_t port, const platform::FirewallHost& host) {
  const std::vector<platform::PortRule> rules{
      {fmt::format("{} (tcp {})", kRuleNameBase, port), port, platform::Protocol::Tcp},
      {fmt::format("{} (mdns)", kRuleNameBase), kMdnsPort, platform::Protocol::Udp},
  };
  platform::PortsOutcome outcome;
  try {
    outcome = platform::allow_ports(rules, host);
  } catch (const std::exception&) {
    // One false for each rule, so a failed attempt reports every port as missing and goes on to
    // give a hint.
    outcome.in_place.assign(rules.size(), false);
  }

  FirewallResult result;
  result.program_ok = true;
  // The sizes are compared because all_of is true for an empty list, which would report success
  // with no rule confirmed.
  result.ports_ok = outcome.in_place.size() == rules.size() &&
                    std::all_of(outcome.in_place.begin(), outcome.in_place.end(),
                                [](bool in_place) { return in_place; });
  result.ok = result.program_ok && result.ports_ok;
  result.added = std::move(outcome.added);
  if (result.ok) {
    result.message = kRulesAdded;
  } else {
    result.message = kRulesIncomplete;
    // Names the learner server's port, whichever rule is missing.
    result.hint = outcome.by_hand.empty() ? fmt::format("sudo ufw allow {}/tcp", port)
                                          : outcome.by_hand.front();
  }
  return result;
}

}  // namespace zelto::net
