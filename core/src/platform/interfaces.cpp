/*
 * Lists interface addresses by walking the getifaddrs list and converting each to text, and finds
 * wireless interfaces by probing folders in sysfs. The two functions share no state; a failure to
 * get the list or open the folder gives an empty result.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace zelto::platform {
namespace {

// Lets a unique_ptr to the head free the whole list; single entries must not be freed.
struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const noexcept { ::freeifaddrs(list); }
};

// The caller must pass only AF_INET or AF_INET6, since anything other than AF_INET is read as
// IPv6. Empty text means the conversion failed.
std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw =
      address->sa_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  if (::inet_ntop(address->sa_family, raw, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

std::vector<InterfaceAddress> interface_addresses() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);

  std::vector<InterfaceAddress> found;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs can list an interface that has no address, with a null pointer here.
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    const auto family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    auto text = address_text(entry->ifa_addr);
    if (!text.empty()) found.push_back({entry->ifa_name, std::move(text)});
  }
  return found;
}

std::vector<std::string> wireless_interfaces(const std::filesystem::path& sys_class_net) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(sys_class_net, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    // A probe that fails counts as "not wireless" and does not end the loop.
    std::error_code probe;
    const auto& dir = entry.path();
    if (std::filesystem::exists(dir / "wireless", probe) ||
        std::filesystem::exists(dir / "phy80211", probe)) {
      names.push_back(dir.filename().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the result stable between calls.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zelto::platform
