/*
 * Joins the stored centre's identity with a snapshot of how this computer is reached. Text that
 * does not decode ends the work with no result; otherwise each part of the snapshot that is still
 * unset gets a fallback.
 */
#include "centre_info.h"

#include "cloud/records.h"

namespace zelto::app {
namespace {

std::optional<cloud::CentreStored> read_stored_centre(std::string_view text) {
  try {
    return json::from_text<cloud::CentreStored>(text);
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<CentreInfo> centre_info_from(std::string_view centre_setting,
                                           const CentreReach& reach) {
  auto stored = read_stored_centre(centre_setting);
  if (!stored) return std::nullopt;
  CentreInfo info;
  info.id = std::move(stored->id);
  info.name = std::move(stored->name);
  info.state = std::move(stored->state);
  info.phone = std::move(stored->phone);
  info.owner_username = std::move(stored->owner_username);
  if (reach.network) {
    info.address = reach.network->url;
    info.wifi = reach.network->label;
    info.multiple_networks = reach.network->multiple_networks;
  } else {
    info.address = "http://127.0.0.1:" + std::to_string(reach.port);
    info.wifi = "Unknown";
  }
  info.hostname = reach.advertised_host;
  info.port = reach.port;
  // Until a firewall result exists the defaults stand: `firewall_ok` true and no hint.
  if (reach.firewall) {
    info.firewall_ok = reach.firewall->ok;
    info.firewall_hint = reach.firewall->hint;
  }
  info.computer = reach.computer;
  return info;
}

}  // namespace zelto::app
