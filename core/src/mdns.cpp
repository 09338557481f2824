/*
 * Gathers the network details, asks for the firewall rules, then starts, describes and publishes
 * the mDNS service in that order. The responder is kept in the Booted record's slot, whose lock is
 * taken before the App's host and network locks. A failed registration leaves the slot empty, so a
 * later call tries again.
 */
#include "mdns.h"

#include <fmt/format.h>

#include "lib.h"
#include "util/error.h"
#include "util/log.h"

namespace zelto::mdns {
namespace {

// Runs one step; its failure is reported by the step's own text alone.
template <class F>
auto step(std::string_view failure, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception&) {
    // The cause's own message is dropped; callers see an Error whatever standard exception the
    // step threw.
    throw Error(std::string(failure));
  }
}

std::optional<Advertisement> register_service(const Platform& platform,
                                              const net::NetworkInfo& info, std::uint16_t port) {
  try {
    auto responder = step("start mdns daemon", [&] { return platform.start_responder(); });
    // A starter that returns null is treated like one that threw.
    if (!responder) throw Error("start mdns daemon");
    platform::ServiceDescription service{
        .type = std::string(kServiceType),
        .instance = std::string(kInstanceName),
        .host = fmt::format("{}.local.", kHostWord),
        .address = info.address,
        .port = port,
        .txt = {{"path", "/"}, {"v", "2"}},
    };
    step("build service info", [&] { responder->describe(service); });
    step("register mdns service", [&] { responder->publish(); });
    log::info(log::target::kMdns, "mDNS advertising {} as {}:{} ({})", service.instance,
              service.host, port, service.address);
    // The responder moves into the result because the service lasts only as long as it does. The
    // host loses its final dot here: "zelto.local." is published, "zelto.local" is kept.
    return Advertisement{std::move(responder), service.instance,
                         fmt::format("{}.local", kHostWord)};
  } catch (const Error& e) {
    log::warn(log::target::kCore, "mDNS advertise failed (learners use the address and QR): {}",
              e.outer());
    return std::nullopt;
  }
}

}  // namespace

void advertise(lib::Booted& booted, const Platform& platform) {
  App& app = *booted.app;
  const auto port = app.port;
  auto info = net::network_info(port, platform.interfaces);
  auto firewall = net::add_firewall_rules(port, platform.firewall);
  if (!firewall.ok)
    log::warn(log::target::kCore, "firewall auto-config incomplete: {}", firewall.message);
  {
    std::lock_guard lock(app.firewall_mutex);
    app.firewall = std::move(firewall);
  }

  // Held through the registration, so a second caller waits and then finds the slot filled instead
  // of registering again.
  std::lock_guard slot_lock(booted.advertisement->mutex);
  auto& slot = booted.advertisement->advertisement;
  if (!slot) {
    slot = register_service(platform, info, port);
    // The App's host name is written only after a new registration; a failure leaves it untouched.
    if (slot) {
      std::lock_guard lock(app.mdns_host_mutex);
      app.mdns_host = slot->host_name;
    }
  }
  std::lock_guard lock(app.network_mutex);
  // Stored last because the registration above still reads `info`; it is stored whether or not
  // that succeeded.
  app.network = std::move(info);
}

}  // namespace zelto::mdns
