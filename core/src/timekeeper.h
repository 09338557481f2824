#pragma once
// The timekeeper: a background task that every 5 seconds stores each open session's time used,
// submits the sessions whose time is up, and ends learner sign-ins quiet for 600 seconds.
// Thread contract: one `run` task per App; `sweep` is for that task and for tests, one at a
// time. The live-state locks are taken only briefly, never across a store read or write.
// Lifetime: `run` holds the App and never returns; `sweep` needs the App for its await.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "app/record.h"
#include "util/clock.h"

namespace zelto::timekeeper {

namespace asio = boost::asio;

inline constexpr std::chrono::seconds kPeriod{5};
inline constexpr std::chrono::seconds kSignInIdle{600};

// Ticks at start + k·period. A tick taken late is taken at once, and the ones it overran are
// skipped: the following tick falls on the next point of the schedule.
class Schedule {
 public:
  Schedule(util::MonoTime start, std::chrono::nanoseconds period) : next_(start), period_(period) {}

  // When the next tick is due (now or in the past means at once).
  util::MonoTime next() const noexcept { return next_; }
  // Takes the due tick at `now` (not before next()) and schedules the following one.
  void tick(util::MonoTime now) noexcept;

 private:
  util::MonoTime next_;
  std::chrono::nanoseconds period_;
};

// One pass over the live timers (one read of their sessions, one write of their times), then the
// pruning of sign-ins. A session whose row does not read is logged and left for the next tick;
// the pass goes on. Never throws for one session.
asio::awaitable<void> sweep(App& app);

// The first tick at once, then one every 5 seconds on the monotonic clock, one sweep at a time.
asio::awaitable<void> run(std::shared_ptr<App> app);

}  // namespace zelto::timekeeper
