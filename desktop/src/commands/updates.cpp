#include "commands/updates.h"

#include <utility>

#include "util/error.h"

namespace zelto::commands {

asio::awaitable<std::optional<AvailableUpdate>> check_update(shell::WindowServices& window) {
  auto offer = co_await window.check_update();
  if (!offer) co_return std::nullopt;
  AvailableUpdate update;
  update.version = std::move(offer->version);
  update.notes = std::move(offer->notes);
  co_return update;
}

asio::awaitable<void> install_update(shell::WindowServices& window) {
  auto offer = co_await window.check_update();
  if (!offer) throw Error("Zelto is already up to date.");
  co_await window.install_update(std::move(*offer));
}

}  // namespace zelto::commands
