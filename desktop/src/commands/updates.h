#pragma once
// The update commands: look for a newer release and install it. They use the window's
// self-update service only, never the core, so they answer while the core is starting.
// Thread contract: run as command tasks; the service's network work runs on the blocking pool.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "util/json.h"
#include "window_services.h"

namespace zelto::commands {

inline constexpr std::string_view kUpToDate = "Zelto is already up to date.";

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
};
ZELTO_JSON_RECORD(AvailableUpdate, version, notes)

boost::asio::awaitable<std::optional<AvailableUpdate>> check_update(shell::WindowServices& window);
// On success the program restarts before the answer reaches the page.
boost::asio::awaitable<void> install_update(shell::WindowServices& window);

}  // namespace zelto::commands
