/*
 * Keeps a log table in which each entry's hash covers the hash before it, and tracks which entries
 * are still to be acknowledged. log_event hands append to the database writer, where the tail is
 * read, the next number taken, the entry hashed and the row inserted in one job. The builders of
 * data texts come first in that path, because the text is hashed exactly as it is stored. Reading
 * and acknowledging work through the acked flag alone and leave the hashed columns untouched.
 */
#include "usage.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "util/log.h"
#include "util/time.h"

namespace zelto::usage {
namespace {

// An absent value becomes a JSON null, so its key stays in the object instead of disappearing.
nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

struct ChainTail {
  std::int64_t seq = 0;
  std::string hash;
};

// The last entry (or, after a local reset emptied the log, where the chain stood then), or the
// empty chain when there is none or it cannot be read: a real tail that was unreadable then
// makes the insert of number 1 collide with the key, so nothing is written.
ChainTail read_tail(db::Connection& conn) {
  try {
    // The inner LIMIT applies to the log alone; the outer ORDER BY then picks the higher number of
    // the two sources. With the log at 12 and a stored tail of 9 the result is 12; with the log
    // emptied and a stored tail of 12 the next entry becomes 13.
    auto stmt = conn.cached(
        "SELECT seq, hash FROM (SELECT seq, hash FROM UsageLog ORDER BY seq DESC LIMIT 1) "
        "UNION ALL SELECT seq, hash FROM UsageChainTail ORDER BY seq DESC LIMIT 1");
    if (!stmt->step()) return {};
    return {stmt->int64(0), stmt->text(1)};
  } catch (const Error& e) {
    log::warn(log::target::kDb, "usage log tail unreadable: {}", e.what());
    return {};
  }
}

}  // namespace

std::string session_start_data(const std::optional<std::string>& competition, std::string_view exam,
                               std::string_view session, const std::vector<std::string>& subjects,
                               const std::optional<std::string>& year) {
  nlohmann::json data = nlohmann::json::object();
  // nlohmann's default object sorts its keys, so the order of these assignments does not affect
  // the text.
  data["competition"] = optional_text(competition);
  data["exam"] = exam;
  data["session"] = session;
  data["subjects"] = subjects;
  data["year"] = optional_text(year);
  return json::dump(data);
}

std::string session_submit_data(std::int64_t out_of, std::string_view session, std::int64_t total) {
  nlohmann::json data = nlohmann::json::object();
  data["outOf"] = out_of;
  data["session"] = session;
  data["total"] = total;
  return json::dump(data);
}

std::string sign_in_data(bool forced, std::string_view machine) {
  nlohmann::json data = nlohmann::json::object();
  data["forced"] = forced;
  data["machine"] = machine;
  return json::dump(data);
}

std::string seat_assigned_data(const std::optional<std::string>& username) {
  nlohmann::json data = nlohmann::json::object();
  data["username"] = optional_text(username);
  return json::dump(data);
}

std::string entry_hash(std::int64_t seq, std::string_view at, std::string_view kind,
                       const std::optional<std::string>& seat_id,
                       const std::optional<std::string>& data, std::string_view prev_hash) {
  // The field order and the bars are part of the hash: changing either gives stored entries a
  // different hash when it is recomputed. An absent field keeps its bar, so later fields never
  // shift place.
  const std::string text = fmt::format("{}|{}|{}|{}|{}|{}", seq, at, kind, seat_id.value_or(""),
                                       data.value_or(""), prev_hash);
  return crypto::sha256_hex(std::string_view(text));
}

UsageRow append(db::Connection& conn, std::string_view kind,
                const std::optional<std::string>& seat_id, const std::optional<std::string>& data,
                const util::Clock& clock) {
  // The tail read and the insert must stay in one writer job. With a tail of 41, two interleaved
  // appends would both take number 42 and link to the same hash.
  ChainTail tail = read_tail(conn);
  UsageRow row;
  row.seq = tail.seq + 1;
  row.at = util::row_stamp(clock.now());
  row.kind = std::string(kind);
  row.seat_id = seat_id;
  row.data = data;
  row.prev_hash = std::move(tail.hash);
  // Computed last, from the row's own fields, so that what is hashed is what gets stored;
  // tail.hash has already been moved from here.
  row.hash = entry_hash(row.seq, row.at, row.kind, row.seat_id, row.data, row.prev_hash);
  auto insert = conn.cached(
      "INSERT INTO UsageLog (seq, at, kind, seatId, data, prevHash, hash, acked) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0)");
  insert->bind(1, row.seq)
      .bind(2, row.at)
      .bind(3, row.kind)
      .bind(4, row.seat_id)
      .bind(5, row.data)
      .bind(6, row.prev_hash)
      .bind(7, row.hash)
      .run();
  return row;
}

asio::awaitable<UsageRow> log_event(const db::Db& db, std::string kind,
                                    std::optional<std::string> seat_id,
                                    std::optional<std::string> data, const util::Clock& clock) {
  // The job owns its strings because it runs after this call has handed it over, while the clock
  // is held only by pointer. The time is read inside the job, so it is the time of writing, not of
  // the request.
  auto work = [kind = std::move(kind), seat_id = std::move(seat_id), data = std::move(data),
               clock = &clock](db::Connection& conn) {
    return append(conn, kind, seat_id, data, *clock);
  };
  co_return co_await db::write(db, std::move(work));
}

asio::awaitable<std::vector<UsageRow>> unacked(const db::Db& db, std::int64_t limit) {
  auto work = [limit](db::Connection& conn) {
    // The column order here must match the positions entry_from_row reads.
    auto stmt = conn.cached(
        "SELECT seq, at, kind, seatId, data, prevHash, hash FROM UsageLog "
        "WHERE acked = 0 ORDER BY seq ASC LIMIT ?1");
    stmt->bind(1, limit);
    std::vector<UsageRow> rows;
    while (stmt->step()) rows.push_back(entry_from_row(*stmt));
    return rows;
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<std::int64_t> count_unacked(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    auto stmt = conn.cached("SELECT count(*) FROM UsageLog WHERE acked = 0");
    // An aggregate without GROUP BY yields one row even for an empty table, so the step needs no
    // check.
    stmt->step();
    return stmt->int64(0);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<std::int64_t> ack(const db::Db& db, std::int64_t up_to) {
  auto work = [up_to](db::Connection& conn) {
    // The acked = 0 condition keeps rows marked earlier out of the count. With 4, 5 and 6 open,
    // ack(5) returns 2, and repeating it returns 0.
    auto stmt = conn.cached("UPDATE UsageLog SET acked = 1 WHERE seq <= ?1 AND acked = 0");
    stmt->bind(1, up_to).run();
    // Read straight after the update, before another statement on this connection can replace the
    // count.
    return conn.changes();
  };
  co_return co_await db::write(db, std::move(work));
}

UsageRow entry_from_row(const db::Statement& row) {
  UsageRow entry;
  entry.seq = row.int64(0);
  entry.at = row.text(1);
  entry.kind = row.text(2);
  // Seat and data are read as optional so that a NULL column stays distinct from empty text.
  entry.seat_id = row.optional_text(3);
  entry.data = row.optional_text(4);
  entry.prev_hash = row.text(5);
  entry.hash = row.text(6);
  return entry;
}

std::string serialize_entry(const std::vector<UsageRow>& entries) { return json::to_text(entries); }

}  // namespace zelto::usage
