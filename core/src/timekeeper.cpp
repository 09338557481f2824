#include "timekeeper.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>

#include "db/repo_sessions.h"
#include "exam/exam.h"
#include "exam/view.h"
#include "state.h"
#include "util/log.h"

namespace zelto::timekeeper {

namespace {
using log::target::kTimekeeper;
}  // namespace

void Schedule::tick(util::MonoTime now) noexcept {
  // On time this is next_ + period; late, the next point after now on the same schedule.
  const auto late = now - next_;
  next_ = now + period_ - late % period_;
}

asio::awaitable<void> sweep(App& app) {
  const auto timers = state::all_timers(app.live);
  for (const auto& [id, elapsed] : timers) {
    std::optional<repo::SessionRow> row;
    bool read = false;
    try {
      row = co_await repo::get_session(app.db, id);
      read = true;
    } catch (const std::exception& e) {
      // One unreadable row must not stop the other sessions' clocks or the pruning.
      log::warn(kTimekeeper, "timekeeper: {}", e.what());
    }
    if (!read) continue;

    if (!row || row->status != exam::kInProgress) {
      state::stop_timer(app.live, id);
      continue;
    }
    if (elapsed >= static_cast<double>(row->duration_sec)) {
      log::info(kTimekeeper, "time up for {}; submitting", id);
      try {
        co_await exam::submit_session(app, id, true);
      } catch (const std::exception& e) {
        log::warn(kTimekeeper, "auto-submit {}: {}", id, e.what());
      }
      continue;
    }
    try {
      co_await repo::save_time_used(app.db, id, elapsed);
    } catch (const std::exception&) {
      // The time stays in the live timer; the next tick or answer writes it.
    }
  }
  state::end_sign_ins_seen_by(app.live, app.clock.now() - kSignInIdle);
}

asio::awaitable<void> run(std::shared_ptr<App> app) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  Schedule schedule(std::chrono::steady_clock::now(), kPeriod);
  for (;;) {
    timer.expires_at(schedule.next());
    co_await timer.async_wait(asio::use_awaitable);
    schedule.tick(std::chrono::steady_clock::now());
    try {
      co_await sweep(*app);
    } catch (const std::exception& e) {
      log::warn(kTimekeeper, "timekeeper: {}", e.what());
    }
  }
}

}  // namespace zelto::timekeeper
