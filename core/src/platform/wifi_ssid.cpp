/*
 * Asks one command-line tool after another for the connected network and parses its output.
 * ssid_of joins a command with its parser, and a failed command, a missing line or an empty name
 * all become "none", which makes wifi_ssid move from iw to nmcli.
 */
#include "platform/wifi_ssid.h"

#include <vector>

#include "util/text.h"

namespace zelto::platform {
namespace {

// The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> ssid_of(const std::vector<std::string>& argv, const CommandRunner& run,
                                   std::optional<std::string> (*parse)(std::string_view)) {
  const auto result = run(argv);
  if (!result || result->exit_code != 0) return std::nullopt;
  return parse(util::from_utf8_lossy(result->output));
}

}  // namespace

std::optional<std::string> ssid_from_iw_link(std::string_view output) {
  constexpr std::string_view kKey = "SSID:";
  for (auto line : lines_of(output)) {
    const auto trimmed = util::trim(line);
    // The first "SSID:" line decides, even when its value is empty.
    if (trimmed.starts_with(kKey)) return non_empty(util::trim(trimmed.substr(kKey.size())));
  }
  return std::nullopt;
}

std::optional<std::string> ssid_from_nmcli(std::string_view output) {
  constexpr std::string_view kActive = "yes:";
  for (auto line : lines_of(output)) {
    // Only the carriage return is cut, as spaces at either end may belong to the network's name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(kActive)) continue;
    line.remove_prefix(kActive.size());
    std::string ssid;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash is skipped and the next character taken as it is: "yes:a\:b" gives "a:b". A
      // lone backslash at the end is kept.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      ssid.push_back(line[i]);
    }
    return non_empty(std::move(ssid));
  }
  return std::nullopt;
}

std::optional<std::string> wifi_ssid(const std::string& interface, const CommandRunner& run) {
  if (auto ssid = ssid_of({"iw", "dev", interface, "link"}, run, ssid_from_iw_link)) return ssid;
  // The C locale keeps the "yes" of the active column untranslated.
  return ssid_of({"env", "LC_ALL=C", "nmcli", "-t", "-f", "active,ssid", "dev", "wifi", "list",
                  "--rescan", "no", "ifname", interface},
                 run, ssid_from_nmcli);
}

}  // namespace zelto::platform
