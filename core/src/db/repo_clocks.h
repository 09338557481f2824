#pragma once
// The timekeeper's reads and writes of many sessions at once: one read transaction for the state
// of every live timer's session and one write job for all their times, so a sweep over a full
// exam hall costs two trips to the store instead of two per learner.
// Thread contract: callable from any task; the `Db` must outlive the await.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/mod.h"

namespace zelto::repo {

namespace asio = boost::asio;

struct SessionClock {
  std::string status;
  std::int64_t duration_sec = 0;
  bool operator==(const SessionClock&) const = default;
};

// What one session's row gave: no row, its clock, or the error text of a row that does not read.
using SessionClockRead = std::variant<std::monostate, SessionClock, std::string>;

// One entry per id, in the same order.
asio::awaitable<std::vector<SessionClockRead>> session_clocks(const db::Db& db,
                                                              std::vector<std::string> ids);
// Sessions whose times one writer job stores: a centre's every exam in one job held the answers
// queued behind it for tens of milliseconds.
inline constexpr std::size_t kTimesPerJob = 128;

// Stores each (id, seconds) as the time used of its session while it is in progress, in writer
// jobs of at most kTimesPerJob sessions one after another, each one transaction; stops at the
// first that fails.
asio::awaitable<void> save_times_used(const db::Db& db,
                                      std::vector<std::pair<std::string, double>> times);

}  // namespace zelto::repo
