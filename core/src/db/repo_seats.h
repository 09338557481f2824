#pragma once
// Seat records: the local mirror of the centre's seats on the online service, plus the PIN hash,
// wrong-PIN count and lock-out end that exist only in this store.
// Thread contract: callable from any task; the `Db` and the clock must outlive the await.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/mod.h"
#include "util/clock.h"

namespace zelto::repo {

namespace asio = boost::asio;

struct SeatRow {
  std::string id;
  std::int64_t number = 0;
  std::optional<std::string> student_id;
  // A seat without a username has no owner.
  std::optional<std::string> username;
  std::optional<std::string> full_name;
  std::optional<std::string> class_name;
  std::optional<std::string> assigned_at;
  std::optional<std::string> assigned_by;
  // argon2id PHC string.
  std::optional<std::string> pin_hash;
  std::int64_t pin_fails = 0;
  std::optional<std::string> pin_locked_until;
  // A pending name-correction request as JSON text.
  std::optional<std::string> spelling_json;
  std::optional<std::string> left_at;

  bool operator==(const SeatRow&) const = default;
};

struct SeatPractice {
  std::int64_t sessions = 0;  // finished sessions
  std::string last_practice;  // the greatest startedAt among them
  bool operator==(const SeatPractice&) const = default;
};
// Only seats with at least one finished session have an entry.
using SeatPracticeStats = std::unordered_map<std::string, SeatPractice>;

// A row of "SELECT * FROM Seat", by column name. id, number and pinFails must be text, integer
// and integer; the rest optional text. Throws the store's column-type error otherwise.
SeatRow seat_from_row(const db::Statement& row);

// Every seat by number.
asio::awaitable<std::vector<SeatRow>> list_seats(const db::Db& db);
asio::awaitable<std::optional<SeatRow>> get_seat(const db::Db& db, std::string id);
// `username` already trimmed and lower-cased (util::to_lower) by the caller; stored names are
// folded the same way. Among several matches: a seat not left first, then the lowest number.
asio::awaitable<std::optional<SeatRow>> seat_by_username(const db::Db& db, std::string username);
asio::awaitable<SeatPracticeStats> seat_practice_stats(const db::Db& db);
// The one seat's entry of seat_practice_stats, read through the seat's index; nothing when the
// seat has no finished session.
asio::awaitable<std::optional<SeatPractice>> seat_practice(const db::Db& db, std::string seat_id);
// The class name of every owned seat (a username) that has one, by seat id, for the seats that
// hold a session of the competition.
asio::awaitable<std::unordered_map<std::string, std::string>> competition_seat_classes(
    const db::Db& db, std::string competition_id);

// Inserts or updates every seat in one transaction (all or none). The PIN columns are never
// taken from the records: new rows start without PIN, existing rows keep theirs unless the owner
// (username or studentId) changed, in which case PIN, count and lock-out are cleared.
asio::awaitable<void> mirror_seats(const db::Db& db, std::vector<SeatRow> seats,
                                   const util::Clock& clock = util::system_clock());
// Stores the PIN hash and ends any lock-out. False when no seat has the id.
asio::awaitable<bool> set_seat_pin(const db::Db& db, std::string id,
                                   std::optional<std::string> pin_hash,
                                   const util::Clock& clock = util::system_clock());
// Stores the wrong-PIN count and lock-out end. False when no seat has the id.
asio::awaitable<bool> save_pin_fails(const db::Db& db, std::string id, std::int64_t pin_fails,
                                     std::optional<std::string> pin_locked_until);

}  // namespace zelto::repo
