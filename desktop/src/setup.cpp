/*
 * Finds the data folder, opens the core on the runtime while the calling thread waits, and stores
 * it in the Shell. The boot task is spawned last because it needs the App handle, and booted_app
 * throws while the Shell is empty.
 */
#include "setup.h"

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "lib.h"
#include "sync/sync.h"
#include "util/error.h"
#include "util/log.h"

namespace zelto::shell {

namespace {

// An unset, empty or relative value gives an empty path, which data_folder takes as "not known".
std::filesystem::path absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  std::filesystem::path path(value);
  return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::filesystem::path data_folder() {
  auto base = absolute_env("XDG_DATA_HOME");
  if (base.empty()) {
    const auto home = absolute_env("HOME");
    // With HOME=/home/u and no usable XDG_DATA_HOME, the base becomes /home/u/.local/share.
    if (!home.empty()) base = home / ".local" / "share";
  }
  if (!base.empty()) return base / kIdentifier;
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error)
    throw Error("no data folder: the current directory cannot be read: " + error.message());
  return current / "zelto";
}

void setup(Shell& shell, util::Runtime& runtime, platform::CredentialStore& credentials,
           const std::filesystem::path& data_dir, std::uint16_t preferred_port, bool start_tasks) {
  lib::Booted opened;
  try {
    lib::Environment env{runtime.blocking(), credentials};
    // Connections are dealt out to the runtime's workers in turn.
    env.connection_executors = [&runtime] { return runtime.executor(); };
    env.start_tasks = start_tasks;
    opened = runtime.run_sync(lib::open(data_dir, std::string(kVersion), preferred_port, env));
  } catch (...) {
    throw Error("boot failed: " + describe(std::current_exception()));
  }
  log::info(log::target::kDesktop, "Zelto Desktop {} ready; local server {}", kVersion,
            opened.address);
  runtime.run_sync(store_booted(shell, std::move(opened)));
  if (start_tasks) runtime.spawn(boot_task(runtime.run_sync(booted_app(shell))));
}

// Takes the handle by value: the task is detached, and its own copy keeps the App alive until it
// ends.
asio::awaitable<void> boot_task(std::shared_ptr<App> app) {
  co_await app::check_online(*app);
  if (!app::is_signed_in(*app)) co_return;
  auto run_check_in = [](App& a) { return sync::check_in(a); };
  co_await app::check_in_if_due(*app, run_check_in);
}

}  // namespace zelto::shell
