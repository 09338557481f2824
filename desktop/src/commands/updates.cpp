/*
 * Offers the page a newer release's version and notes, and installs on request.
 */
#include "commands/updates.h"

#include "util/error.h"

namespace zelto::commands {

boost::asio::awaitable<std::optional<AvailableUpdate>> check_update(shell::WindowServices& window) {
  const auto offer = co_await window.check_update();
  if (!offer) co_return std::nullopt;
  AvailableUpdate update{offer->version, offer->notes};
  co_return update;
}

boost::asio::awaitable<void> install_update(shell::WindowServices& window) {
  // The offer is looked up afresh because the page holds only version and notes, so this may
  // differ from the release it showed.
  auto offer = co_await window.check_update();
  if (!offer) throw Error(std::string(kUpToDate));
  co_await window.install_update(std::move(*offer));
}

}  // namespace zelto::commands
