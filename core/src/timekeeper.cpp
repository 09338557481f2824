#include "timekeeper.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/repo_clocks.h"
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
  std::vector<std::string> ids;
  ids.reserve(timers.size());
  for (const auto& timer : timers) ids.push_back(timer.first);
  std::vector<repo::SessionClockRead> reads;
  try {
    reads = co_await repo::session_clocks(app.db, std::move(ids));
  } catch (const std::exception& e) {
    // Every clock stays in its live timer for the next tick.
    log::warn(kTimekeeper, "timekeeper: {}", e.what());
  }

  std::vector<std::pair<std::string, double>> times;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const std::string& id = timers[i].first;
    const double elapsed = timers[i].second;
    if (const auto* error = std::get_if<std::string>(&reads[i])) {
      // One unreadable row must not stop the other sessions' clocks or the pruning.
      log::warn(kTimekeeper, "timekeeper: {}", *error);
      continue;
    }
    const auto* clock = std::get_if<repo::SessionClock>(&reads[i]);
    if (!clock || clock->status != exam::kInProgress) {
      state::stop_timer(app.live, id);
      continue;
    }
    if (elapsed >= static_cast<double>(clock->duration_sec)) {
      log::info(kTimekeeper, "time up for {}; submitting", id);
      try {
        co_await exam::submit_at_time_up(app, id);
      } catch (const std::exception& e) {
        log::warn(kTimekeeper, "auto-submit {}: {}", id, e.what());
      }
      continue;
    }
    times.emplace_back(id, elapsed);
  }
  if (!times.empty()) {
    try {
      co_await repo::save_times_used(app.db, std::move(times));
    } catch (const std::exception&) {
      // The times stay in the live timers; the next tick or answer writes them.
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
