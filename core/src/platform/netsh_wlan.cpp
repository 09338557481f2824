/*
 * Cuts the netsh listing into trimmed lines and reads them as "key : value" pairs. Both listing
 * readers rely on a "Name" or "GUID" line to identify an adapter, and netsh_ssid also tracks
 * whether the current lines belong to the wanted one.
 */
#include "platform/netsh_wlan.h"

#include "util/text.h"

namespace zelto::platform {
namespace {

// Returns owned strings because the converted text is local and gone after the return.
std::vector<std::string> trimmed_lines(std::string_view listing) {
  const auto text = util::from_utf8_lossy(listing);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    lines.push_back(util::trim(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// The text after the first ":" of a line that starts with `key`, trimmed.
std::optional<std::string> value_of(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  // Only the first colon separates, so "SSID : a:b" gives "a:b".
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return util::trim(line.substr(colon + 1));
}

}  // namespace

std::string normalise_adapter_name(std::string_view name) {
  const auto trimmed = util::trim(name);
  // A view into `trimmed`, which must stay alive while braces are cut from both ends.
  std::string_view core = trimmed;
  while (!core.empty() && (core.front() == '{' || core.front() == '}')) core.remove_prefix(1);
  while (!core.empty() && (core.back() == '{' || core.back() == '}')) core.remove_suffix(1);
  return util::to_lower(core);
}

std::vector<std::string> netsh_wifi_names(std::string_view listing) {
  std::vector<std::string> names;
  for (const auto& line : trimmed_lines(listing)) {
    auto value = value_of(line, "Name");
    if (!value) value = value_of(line, "GUID");
    if (value) names.push_back(std::move(*value));
  }
  return names;
}

std::optional<std::string> netsh_ssid(std::string_view listing, std::string_view target) {
  bool inside = false;
  for (const auto& line : trimmed_lines(listing)) {
    if (auto name = value_of(line, "Name")) {
      // A "Name" line opens a new block, so it can also switch `inside` off. The GUID line after
      // it only switches it on, which keeps a match already made by name.
      inside = normalise_adapter_name(*name) == target;
    } else if (auto guid = value_of(line, "GUID")) {
      if (normalise_adapter_name(*guid) == target) inside = true;
    } else if (inside) {
      auto ssid = value_of(line, "SSID");
      if (ssid && !ssid->empty()) return ssid;
    }
  }
  return std::nullopt;
}

}  // namespace zelto::platform
