#pragma once
// The update commands: whether a newer release is offered, and installing it. The window
// layer's self-update service does the checking, downloading, verifying, installing and
// restarting; these bodies only decide what to ask of it and what to answer.
// Thread contract: each call runs as its own task and takes no lock.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "util/json.h"
#include "window_services.h"

namespace zelto::commands {

namespace asio = boost::asio;

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
};
ZELTO_JSON_RECORD(AvailableUpdate, version, notes)

asio::awaitable<std::optional<AvailableUpdate>> check_update(shell::WindowServices& window);
// Fails with "Zelto is already up to date." when nothing newer is offered; on success the
// program restarts before the answer is delivered.
asio::awaitable<void> install_update(shell::WindowServices& window);

}  // namespace zelto::commands
