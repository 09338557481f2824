#pragma once
// The computer's network interfaces as the kernel reports them: every address of every
// interface (getifaddrs) and which interfaces are wireless (/sys/class/net).
// Thread contract: safe to call from any thread; each call reads the system afresh.

#include <filesystem>
#include <string>
#include <vector>

namespace zelto::platform {

struct InterfaceAddress {
  std::string name;
  std::string address;  // IPv4 dotted decimal or IPv6 text
};

// Every IPv4 and IPv6 address of every interface, in the kernel's order; empty when the
// enumeration fails.
std::vector<InterfaceAddress> interface_addresses();

// Names of the interfaces under `sys_class_net` that are wireless (a "wireless" folder or a
// "phy80211" link), sorted; empty when the folder cannot be read.
std::vector<std::string> wireless_interfaces(
    const std::filesystem::path& sys_class_net = "/sys/class/net");

}  // namespace zelto::platform
