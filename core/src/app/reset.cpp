// Changing what this computer is used for: the local reset and entering centre mode.
#include "app/app.h"
#include "cloud/ops.h"
#include "db/repo.h"
#include "state.h"
#include "util/async.h"

namespace zelto::app {
namespace {

asio::awaitable<void> tell_personal_stop(App& app) {
  try {
    auto client = co_await cloud_client(app);
    auto stop = [client = std::move(client), device = app.machine_id] {
      cloud::personal_stop(client, device);
    };
    co_await util::blocking(app.db.blocking, std::move(stop));
  } catch (const std::exception& e) {
    log::warn(log::target::kApp, "personal stop at sign-out: {}", e.what());
  }
}

}  // namespace

asio::awaitable<void> forget_account(App& app) {
  // A check-in under way would apply its answer to the wiped store and bring the old account
  // back: the reset waits for it, and a check-in started meanwhile finds no token.
  auto held = co_await app.check_in_lock.lock();
  const auto mode = co_await repo::get_setting(app.db, "mode");
  if (mode == "personal" && is_signed_in(app)) co_await tell_personal_stop(app);

  // The sessions' rows go below, so their elapsed times are dropped, not saved.
  for (const auto& timer : state::all_timers(app.live)) state::stop_timer(app.live, timer.first);
  state::end_all_sign_ins(app.live);

  // Emptied before the wipe so that no automatic check-in starts with the old account meanwhile.
  {
    std::lock_guard lock(app.cloud_token_mutex);
    app.cloud_token.reset();
  }
  app.unlocked.store(false, std::memory_order_relaxed);

  co_await repo::wipe_account_data(app.db);
  state::forget_all_open_packs(app.live);
}

asio::awaitable<AppStatus> enter_centre_mode(App& app) {
  co_await repo::set_setting(app.db, "mode", "centre");

  auto client = co_await cloud_client(app);
  auto fetch = [client = std::move(client)] { return cloud::get_centre(client); };
  const auto centre = co_await util::blocking(app.db.blocking, std::move(fetch));

  bool here = false;
  if (centre) {
    auto stored = cloud::centre_stored_from_dto(*centre);
    here = stored.device_id == app.machine_id;
    co_await repo::set_json_setting(app.db, "centre", std::move(stored));
  }
  co_await repo::set_setting(app.db, "setupDone", here ? "1" : "0");
  co_return co_await status(app);
}

}  // namespace zelto::app
