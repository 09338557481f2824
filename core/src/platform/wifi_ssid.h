#pragma once
// The name of the Wi-Fi network a wireless interface is connected to, asked of `iw`, else of
// NetworkManager's `nmcli`, whichever is installed.
// Thread contract: pure parsers; `wifi_ssid` blocks while the tools run.

#include <optional>
#include <string>
#include <string_view>

#include "platform/command.h"

namespace zelto::platform {

// The SSID in the output of `iw dev <interface> link`; none when not connected.
std::optional<std::string> ssid_from_iw_link(std::string_view output);

// The SSID of the active line in the terse output of `nmcli -t -f active,ssid dev wifi list`
// (its "\:" and "\\" escapes undone); none when no line is active.
std::optional<std::string> ssid_from_nmcli(std::string_view output);

// The connected network's SSID: `iw` first, then `nmcli`; none when neither tells one.
std::optional<std::string> wifi_ssid(const std::string& interface, const CommandRunner& run);

}  // namespace zelto::platform
