#pragma once
// What the centre's guards read before a learner's request runs, each group in one read
// transaction on the calling thread: every lock of the store costs more than the reads it covers.
// Results are kept with the read connection until another connection commits (db/kept.h), so a
// guard of an unchanged store pays for the lock alone.
// Thread contract: callable from any task; the `Db` must outlive the await.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "db/mod.h"
#include "db/repo_seats.h"

namespace zelto::repo {

namespace asio = boost::asio;

// The "mode" and "setupDone" settings as stored.
struct CentreSettings {
  std::optional<std::string> mode;
  std::optional<std::string> setup_done;
  bool operator==(const CentreSettings&) const = default;
};

// The clock of a seat's open exam: what a heartbeat answers from.
struct OpenSessionClock {
  std::string id;
  std::int64_t duration_sec = 0;
  double time_used_sec = 0;
  bool operator==(const OpenSessionClock&) const = default;
};

struct LearnerFacts {
  CentreSettings centre;
  std::optional<SeatRow> seat;
  // The seat's entry of seat_practice_stats.
  std::optional<SeatPractice> practice;
  // As find_open_session on `surface` and the seat gives it.
  std::optional<OpenSessionClock> open_session;
  bool operator==(const LearnerFacts&) const = default;
};

asio::awaitable<CentreSettings> centre_settings(const db::Db& db);
// The centre settings and, from the same snapshot, the seat, its practice and its open exam of
// `surface`.
// Shared with the read connection that keeps them, so a guard of an unchanged store copies
// nothing.
asio::awaitable<std::shared_ptr<const LearnerFacts>> learner_facts(const db::Db& db,
                                                                   std::string seat_id,
                                                                   std::string surface);

}  // namespace zelto::repo
