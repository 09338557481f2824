#pragma once
// Internals of the repository shared by its sources and its tests: strict text reads and the
// statement texts whose query plans the tests check.
// Thread contract: pure functions.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/repo_seats.h"
#include "db/sqlite.h"
#include "util/text.h"

namespace zelto::repo::detail {

// A stored TEXT value that is not well-formed UTF-8 fails the read like a wrong storage class.
inline std::string checked_utf8(std::string text, std::string_view column) {
  if (!util::is_valid_utf8(text)) {
    throw db::SqliteError(SQLITE_MISMATCH, fmt::format("invalid UTF-8 text in column {}", column));
  }
  return text;
}

inline std::string row_text(const db::Statement& row, std::string_view column) {
  return checked_utf8(row.text(column), column);
}

inline std::optional<std::string> row_optional_text(const db::Statement& row,
                                                    std::string_view column) {
  auto text = row.optional_text(column);
  if (text) return checked_utf8(std::move(*text), column);
  return text;
}

// Maps every remaining row; the first row that fails to map fails the whole list.
template <class Map>
auto map_rows(db::Statement& stmt, Map map) {
  std::vector<std::invoke_result_t<Map&, const db::Statement&>> rows;
  while (stmt.step()) rows.push_back(map(stmt));
  return rows;
}

// The order is explicit so that a paper's draw never depends on the query plan; the pack index
// (packId, examYear, kind) and its implied rowid serve it without sorting.
inline constexpr std::string_view kPackQuestionsSql =
    "SELECT * FROM Question WHERE packId = ?1 ORDER BY examYear, kind, rowid";

// One seat's practice count and latest start; Session_seat_status covers it.
inline constexpr std::string_view kSeatPracticeSql =
    "SELECT count(*), max(startedAt) FROM Session WHERE seatId = ?1 AND status <> 'in_progress'";

// A session's time used, while it is in progress.
inline constexpr std::string_view kSaveTimeUsedSql =
    "UPDATE Session SET timeUsedSec = ?2 WHERE id = ?1 AND status = 'in_progress'";

// The clock of a seat's latest open exam of a surface; Session_seat_status serves it.
inline constexpr std::string_view kOpenSessionClockSql =
    "SELECT id, durationSec, timeUsedSec FROM Session "
    "WHERE surface = ?1 AND seatId = ?2 AND status = 'in_progress' "
    "ORDER BY startedAt DESC LIMIT 1";

// Repeats the indexed expression text for text, as SQLite needs to use Session_competition.
std::string competition_sessions_sql();

// Owned seats with a class among those holding a session of the competition; the same indexed
// expression as competition_sessions_sql.
std::string competition_seat_classes_sql();

// The finished-sessions text for the filters given; parameters are numbered without gaps, the
// limit last.
std::string finished_sessions_sql(bool with_surface, bool with_seat);

// Reads on a connection the caller holds, so that several can share one read transaction.
std::optional<std::string> read_setting(db::Connection& conn, std::string_view key);
std::optional<SeatRow> read_seat(db::Connection& conn, std::string_view id);
std::optional<SeatPractice> read_seat_practice(db::Connection& conn, std::string_view seat_id);

}  // namespace zelto::repo::detail
