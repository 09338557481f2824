/*
 * Runs the seat statements as jobs on a store connection and turns Seat rows into SeatRow values.
 * Each coroutine moves its arguments into the job's lambda, so the job owns them while it is
 * awaited. The mirror writes a seat's identity and owner, while set_seat_pin and save_pin_fails
 * write the PIN state; the two meet in the mirror's upsert, which clears that state when the owner
 * changes. The detail:: reads take a connection the caller holds, so they work both alone and
 * inside a larger read transaction.
 */
#include "db/repo_seats.h"

#include "db/repo_internal.h"
#include "util/time.h"

namespace zelto::repo {
namespace {

// The PIN state stays with the seat while its owner stays; a new owner (another username or
// studentId) must never inherit the last holder's PIN, count or lock-out.
constexpr std::string_view kMirrorSeat =
    "INSERT INTO Seat (id, number, studentId, username, fullName, className, assignedAt, "
    "assignedBy, spellingJson, leftAt, updatedAt) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(id) DO UPDATE SET "
    "pinHash = CASE WHEN studentId IS excluded.studentId AND username IS excluded.username "
    "THEN pinHash ELSE NULL END, "
    "codeHash = CASE WHEN studentId IS excluded.studentId AND username IS excluded.username "
    "THEN codeHash ELSE NULL END, "
    "pinFails = CASE WHEN studentId IS excluded.studentId AND username IS excluded.username "
    "THEN pinFails ELSE 0 END, "
    "pinLockedUntil = CASE WHEN studentId IS excluded.studentId AND username IS excluded.username "
    "THEN pinLockedUntil ELSE NULL END, "
    "number = excluded.number, studentId = excluded.studentId, username = excluded.username, "
    "fullName = excluded.fullName, className = excluded.className, "
    "assignedAt = excluded.assignedAt, assignedBy = excluded.assignedBy, "
    "spellingJson = excluded.spellingJson, leftAt = excluded.leftAt, "
    "updatedAt = excluded.updatedAt";

std::vector<SeatRow> all_seats(db::Statement& stmt) {
  std::vector<SeatRow> seats;
  while (stmt.step()) seats.push_back(seat_from_row(stmt));
  return seats;
}

// Takes at most one step, so further rows are dropped unseen. A statement passed here must match
// one row at most or fix its choice with ORDER BY and LIMIT 1.
std::optional<SeatRow> first_seat(db::Statement& stmt) {
  if (!stmt.step()) return std::nullopt;
  return seat_from_row(stmt);
}

}  // namespace

// Reads by column name, so the column order behind "SELECT *" does not matter. codeHash and
// updatedAt have no field in SeatRow and are not carried over.
SeatRow seat_from_row(const db::Statement& row) {
  SeatRow seat;
  seat.id = row.text("id");
  seat.number = row.int64("number");
  seat.student_id = row.optional_text("studentId");
  seat.username = row.optional_text("username");
  seat.full_name = row.optional_text("fullName");
  seat.class_name = row.optional_text("className");
  seat.assigned_at = row.optional_text("assignedAt");
  seat.assigned_by = row.optional_text("assignedBy");
  seat.pin_hash = row.optional_text("pinHash");
  seat.pin_fails = row.int64("pinFails");
  seat.pin_locked_until = row.optional_text("pinLockedUntil");
  seat.spelling_json = row.optional_text("spellingJson");
  seat.left_at = row.optional_text("leftAt");
  return seat;
}

asio::awaitable<std::vector<SeatRow>> list_seats(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    auto stmt = conn.cached("SELECT * FROM Seat ORDER BY number ASC");
    return all_seats(*stmt);
  };
  co_return co_await db::read(db, std::move(work));
}

// Opens no transaction of its own, so learner_facts can call it inside one and get the seat from
// the same snapshot as its other facts.
std::optional<SeatRow> detail::read_seat(db::Connection& conn, std::string_view id) {
  auto stmt = conn.cached("SELECT * FROM Seat WHERE id = ?1");
  stmt->bind(1, id);
  return first_seat(*stmt);
}

asio::awaitable<std::optional<SeatRow>> get_seat(const db::Db& db, std::string id) {
  auto work = [id = std::move(id)](db::Connection& conn) { return detail::read_seat(conn, id); };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::optional<SeatRow>> seat_by_username(const db::Db& db, std::string username) {
  // The caller folds with the full Unicode mapping, so the stored names are folded the same
  // way; ties go to a seat still held, then to the lowest number, so the choice is stable. A
  // name of printable ASCII folds as lower() does, and every other name is in the unusual
  // names' index, so the two halves find every seat the fold matches, each through an index.
  auto work = [username = std::move(username)](db::Connection& conn) {
    // A name such as "é" can match both halves and come out twice, which LIMIT 1 makes harmless.
    // "leftAt IS NOT NULL" is 0 for a held seat and 1 for one that was left, so a held seat 12 is
    // chosen before a left seat 7.
    auto stmt = conn.cached(
        "SELECT * FROM ("
        "SELECT * FROM Seat WHERE lower(username) = ?1 AND unicode_lower(username) = ?1 "
        "UNION ALL "
        "SELECT * FROM Seat WHERE username GLOB '*[^ -~]*' AND unicode_lower(username) = ?1) "
        "ORDER BY leftAt IS NOT NULL, number ASC, id ASC LIMIT 1");
    stmt->bind(1, username);
    return first_seat(*stmt);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<SeatPracticeStats> seat_practice_stats(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    // Grouping gives each seat one row, so emplace below never meets an id twice. Sessions without
    // a seat are filtered out first, as they would otherwise form a group with a NULL id.
    auto stmt = conn.cached(
        "SELECT seatId, count(*), max(startedAt) FROM Session "
        "WHERE seatId IS NOT NULL AND status <> 'in_progress' GROUP BY seatId");
    SeatPracticeStats stats;
    while (stmt->step()) stats.emplace(stmt->text(0), SeatPractice{stmt->int64(1), stmt->text(2)});
    return stats;
  };
  co_return co_await db::read(db, std::move(work));
}

std::optional<SeatPractice> detail::read_seat_practice(db::Connection& conn,
                                                       std::string_view seat_id) {
  auto stmt = conn.cached(kSeatPracticeSql);
  stmt->bind(1, seat_id);
  // An aggregate without GROUP BY yields exactly one row even when nothing matches, so the result
  // of step needs no test.
  stmt->step();
  const std::int64_t sessions = stmt->int64(0);
  // With no finished session the count is 0 and max(startedAt) is NULL. Leaving here keeps the
  // text read below from meeting that NULL.
  if (sessions == 0) return std::nullopt;
  return SeatPractice{sessions, stmt->text(1)};
}

asio::awaitable<std::optional<SeatPractice>> seat_practice(const db::Db& db, std::string seat_id) {
  auto work = [seat_id = std::move(seat_id)](db::Connection& conn) {
    return detail::read_seat_practice(conn, seat_id);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::unordered_map<std::string, std::string>> competition_seat_classes(
    const db::Db& db, std::string competition_id) {
  auto work = [competition_id = std::move(competition_id)](db::Connection& conn) {
    // A seat with several sessions in the competition still comes back once, because the statement
    // selects from Seat and only tests its id against the sessions.
    auto stmt = conn.cached(detail::competition_seat_classes_sql());
    stmt->bind(1, competition_id);
    std::unordered_map<std::string, std::string> classes;
    while (stmt->step()) classes.emplace(stmt->text(0), stmt->text(1));
    return classes;
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<void> mirror_seats(const db::Db& db, std::vector<SeatRow> seats,
                                   const util::Clock& clock) {
  // The clock is captured by address, not copied, which is why it has to outlive the await.
  auto work = [seats = std::move(seats), clock = &clock](db::Connection& conn) {
    db::in_transaction(conn, [&] {
      for (const SeatRow& seat : seats) {
        // The upsert compares owners with IS, under which two NULLs are equal. A stored seat with
        // username "ada", no studentId and pinFails 3 keeps the 3 when the same owner arrives
        // again; with username "ben" it goes to 0 and the hashes and lock-out become NULL. The
        // comparisons see the row as it was before the update, although the same statement also
        // replaces studentId and username.
        auto stmt = conn.cached(kMirrorSeat);
        stmt->bind(1, seat.id)
            .bind(2, seat.number)
            .bind(3, seat.student_id)
            .bind(4, seat.username)
            .bind(5, seat.full_name)
            .bind(6, seat.class_name)
            .bind(7, seat.assigned_at)
            .bind(8, seat.assigned_by)
            .bind(9, seat.spelling_json)
            .bind(10, seat.left_at)
            .bind(11, util::row_stamp(clock->now()))
            .run();
      }
    });
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<bool> set_seat_pin(const db::Db& db, std::string id,
                                   std::optional<std::string> pin_hash, const util::Clock& clock) {
  // A pin_hash without a value is stored as NULL, so the same call also removes a PIN. The code
  // hash is dropped in either case.
  auto work = [id = std::move(id), pin_hash = std::move(pin_hash),
               clock = &clock](db::Connection& conn) {
    auto stmt = conn.cached(
        "UPDATE Seat SET pinHash = ?2, codeHash = NULL, pinFails = 0, pinLockedUntil = NULL, "
        "updatedAt = ?3 WHERE id = ?1");
    stmt->bind(1, id).bind(2, pin_hash).bind(3, util::row_stamp(clock->now())).run();
    // SQLite counts matched rows here, even when the new values equal the old ones, so false means
    // that no seat has the id.
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

asio::awaitable<bool> save_pin_fails(const db::Db& db, std::string id, std::int64_t pin_fails,
                                     std::optional<std::string> pin_locked_until) {
  // Stores the count as given instead of adding to it, so the caller works out the new figure. An
  // absent pin_locked_until clears an earlier lock-out, and updatedAt stays untouched, unlike in
  // the other two writes.
  auto work = [id = std::move(id), pin_fails,
               pin_locked_until = std::move(pin_locked_until)](db::Connection& conn) {
    auto stmt = conn.cached("UPDATE Seat SET pinFails = ?2, pinLockedUntil = ?3 WHERE id = ?1");
    stmt->bind(1, id).bind(2, pin_fails).bind(3, pin_locked_until).run();
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo
