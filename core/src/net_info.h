#pragma once
// What the centre server records in the App about how learners reach this computer.
// Plain values, copied out of the App under its locks.

#include <optional>
#include <string>

namespace zelto::net {

struct NetworkInfo {
  std::string label;  // the Wi-Fi network's name, or a word for the kind of connection
  std::string url;    // the join address "http://{address}:{port}"
  bool multiple_networks = false;
};

struct FirewallResult {
  bool ok = false;  // every rule was added
  std::optional<std::string> hint;
};

}  // namespace zelto::net
