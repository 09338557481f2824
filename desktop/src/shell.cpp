/*
 * Stores the opened core and hands out its App handle, both under the Shell's async lock.
 */
#include "shell.h"

#include "util/error.h"

namespace zelto::shell {

asio::awaitable<void> store_booted(Shell& shell, Booted booted) {
  auto guard = co_await shell.lock.lock();
  shell.booted = std::move(booted);
}

asio::awaitable<std::shared_ptr<App>> booted_app(Shell& shell) {
  std::shared_ptr<App> app;
  {
    // Released with this block; the copied handle needs no lock.
    auto guard = co_await shell.lock.lock();
    if (shell.booted) app = shell.booted->app;
  }
  if (!app) throw Error(std::string(kStillStarting));
  co_return app;
}

}  // namespace zelto::shell
