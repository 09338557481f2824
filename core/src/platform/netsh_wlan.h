#pragma once
// Readers of the listing that Windows prints for "netsh wlan show interfaces": the Wi-Fi
// adapters' names and GUIDs, and the SSID of one adapter. Adapter names are compared in a
// normalised form (trimmed, braces around a GUID removed, lower-cased).
// Thread contract: pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform {

// `name` trimmed, without leading and trailing "{" and "}", lower-cased.
std::string normalise_adapter_name(std::string_view name);

// The value of every "Name" and "GUID" line, in listing order.
std::vector<std::string> netsh_wifi_names(std::string_view listing);

// The first non-empty SSID in the block of the adapter whose name or GUID normalises to
// `target` (already normalised); none when that block has no SSID.
std::optional<std::string> netsh_ssid(std::string_view listing, std::string_view target);

}  // namespace zelto::platform
