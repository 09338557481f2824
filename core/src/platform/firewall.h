#pragma once
// Opens inbound ports in the Linux firewall that manages this computer: ufw, else firewalld,
// else a plain nftables ruleset, whichever is found active first. Each rule is looked for
// before it is added; the tools run from argument lists and never through sudo or pkexec, so
// without the rights to change the firewall the outcome says so and gives the manual command.
// Thread contract: safe to call from any thread; blocks while the tools run.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/command.h"

namespace zelto::platform {

enum class Protocol { Tcp, Udp };

struct PortRule {
  std::string name;  // kept with the rule where the tool has room for a comment
  std::uint16_t port = 0;
  Protocol protocol = Protocol::Tcp;
};

struct FirewallHost {
  CommandRunner run = system_command_runner();
  // ufw's own switch, readable without root when `ufw status` is not.
  std::filesystem::path ufw_config = "/etc/ufw/ufw.conf";
};

struct PortsOutcome {
  std::string manager;             // "ufw", "firewalld", "nftables", or "none" when nothing filters
  std::vector<bool> in_place;      // per rule: already there, added now, or nothing filters
  std::vector<std::string> added;  // the rules added by this call, in the tool's words
  // Per rule, the command a person with the rights can run; empty when nothing filters.
  std::vector<std::string> by_hand;
};

PortsOutcome allow_ports(std::span<const PortRule> rules, const FirewallHost& host);

}  // namespace zelto::platform
