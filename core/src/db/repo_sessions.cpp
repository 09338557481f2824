/*
 * Stores exam sessions and reads them back, with each statement run as a job on a store
 * connection. A session is inserted, takes progress and time while its status is 'in_progress',
 * and is closed by finish_row; those updates test the status in their own WHERE clause, so a save
 * that arrives after the finish changes nothing. Marks and the upload stamp are written by id
 * alone. A finished session counts as unsent until mark_uploaded sets uploadedAt. Whole rows are
 * read through one column list and one mapper, session_from_row.
 */
#include "db/repo_sessions.h"

#include <fmt/format.h>

#include "db/repo_internal.h"
#include "util/time.h"

namespace zelto::repo {

using detail::row_optional_text;
using detail::row_text;

namespace {

// Fills the column list into a statement pattern ("{}" stands for it).
std::string session_sql(fmt::format_string<const std::string_view&> pattern) {
  // The selects are mapped by column name, but insert_session binds by position in this list. A
  // change to kSessionColumns must therefore be matched by the placeholders and binds there, and
  // by session_from_row.
  return fmt::format(pattern, kSessionColumns);
}

// Reads one row at most; the statements given to it select by id or end in LIMIT 1.
std::optional<SessionRow> first_session(db::Statement& stmt) {
  if (!stmt.step()) return std::nullopt;
  return session_from_row(stmt);
}

}  // namespace

namespace detail {

// A configJson without competitionId extracts to NULL, which equals no parameter, so ordinary
// sessions are left out. There is no status test: open and finished sessions both match.
std::string competition_sessions_sql() {
  return session_sql(
      "SELECT {} FROM Session WHERE json_extract(configJson, '$.competitionId') = ?1");
}

// The seat ids act as a set, so repeated ones do not repeat a seat, and a session with a NULL
// seatId adds no match.
std::string competition_seat_classes_sql() {
  return "SELECT id, className FROM Seat WHERE username IS NOT NULL AND className IS NOT NULL "
         "AND id IN (SELECT seatId FROM Session "
         "WHERE json_extract(configJson, '$.competitionId') = ?1)";
}

std::string finished_sessions_sql(bool with_surface, bool with_seat) {
  std::string sql = session_sql("SELECT {} FROM Session WHERE status <> 'in_progress'");
  // Counts only the filters that are present. With both, surface is ?1, seatId ?2 and the limit
  // ?3; with the seat alone, seatId is ?1 and the limit ?2. finished_sessions binds in this same
  // order, so the two must change together.
  int next = 1;
  if (with_surface) sql += fmt::format(" AND surface = ?{}", next++);
  if (with_seat) sql += fmt::format(" AND seatId = ?{}", next++);
  sql += fmt::format(" ORDER BY submittedAt DESC LIMIT ?{}", next);
  return sql;
}

}  // namespace detail

// Text goes through the checked reads, so malformed UTF-8 in any text column fails the row, and
// through map_rows the whole list. Columns read with row_optional_text may be NULL; the others
// must hold a value of their type.
SessionRow session_from_row(const db::Statement& row) {
  SessionRow s;
  s.id = row_text(row, "id");
  s.surface = row_text(row, "surface");
  s.seat_id = row_optional_text(row, "seatId");
  s.username = row_optional_text(row, "username");
  s.display_name = row_optional_text(row, "displayName");
  s.config_json = row_text(row, "configJson");
  s.question_ids_json = row_text(row, "questionIdsJson");
  s.answers_json = row_text(row, "answersJson");
  s.typed_json = row_text(row, "typedJson");
  s.current = row.int64("current");
  s.started_at = row_text(row, "startedAt");
  s.duration_sec = row.int64("durationSec");
  s.time_used_sec = row.real("timeUsedSec");
  s.status = row_text(row, "status");
  s.submitted_at = row_optional_text(row, "submittedAt");
  s.result_json = row_optional_text(row, "resultJson");
  s.theory_json = row_optional_text(row, "theoryJson");
  s.uploaded_at = row_optional_text(row, "uploadedAt");
  s.server_session_id = row_optional_text(row, "serverSessionId");
  s.machine = row_optional_text(row, "machine");
  s.answer_seq_json = row_text(row, "answerSeqJson");
  s.current_seq = row.int64("currentSeq");
  return s;
}

// ---- reads ----

asio::awaitable<std::optional<SessionRow>> get_session(const db::Db& db, std::string id) {
  auto work = [id = std::move(id)](db::Connection& conn) {
    auto stmt = conn.cached(session_sql("SELECT {} FROM Session WHERE id = ?1"));
    stmt->bind(1, id);
    return first_session(*stmt);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::optional<SessionSeat>> session_seat(const db::Db& db, std::string id) {
  // Two kinds of absence are kept apart: no value means that no session has the id, while a
  // SessionSeat holding no seat means that the session exists without one. Only seatId is
  // selected, so the long JSON texts are not read for this answer.
  auto work = [id = std::move(id)](db::Connection& conn) -> std::optional<SessionSeat> {
    auto stmt = conn.cached("SELECT seatId FROM Session WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) return std::nullopt;
    return SessionSeat{row_optional_text(*stmt, "seatId")};
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::optional<SessionRow>> find_open_session(const db::Db& db, std::string surface,
                                                             std::optional<std::string> seat_id) {
  auto work = [surface = std::move(surface), seat_id = std::move(seat_id)](db::Connection& conn) {
    // Without a seat the search is not limited to sessions that lack one: the latest open session
    // of the surface is returned whichever seat it belongs to.
    if (!seat_id) {
      auto stmt = conn.cached(
          session_sql("SELECT {} FROM Session WHERE surface = ?1 AND status = 'in_progress' "
                      "ORDER BY startedAt DESC LIMIT 1"));
      stmt->bind(1, surface);
      return first_session(*stmt);
    }
    // kOpenSessionClockSql makes the same choice for the learner facts. Its filter and order must
    // stay equal to these, or a heartbeat could answer from another session than the one found
    // here.
    auto stmt = conn.cached(session_sql(
        "SELECT {} FROM Session WHERE surface = ?1 AND seatId = ?2 AND status = 'in_progress' "
        "ORDER BY startedAt DESC LIMIT 1"));
    stmt->bind(1, surface).bind(2, *seat_id);
    return first_session(*stmt);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::vector<SessionRow>> finished_sessions(const db::Db& db,
                                                           std::optional<std::string> surface,
                                                           std::optional<std::string> seat_id,
                                                           std::int64_t limit) {
  auto work = [surface = std::move(surface), seat_id = std::move(seat_id),
               limit](db::Connection& conn) {
    auto stmt =
        conn.cached(detail::finished_sessions_sql(surface.has_value(), seat_id.has_value()));
    // Repeats the numbering of finished_sessions_sql. For a seat alone and a limit of 20, the seat
    // is bound to 1 and 20 to 2.
    int next = 1;
    if (surface) stmt->bind(next++, *surface);
    if (seat_id) stmt->bind(next++, *seat_id);
    stmt->bind(next, limit);
    return detail::map_rows(*stmt, session_from_row);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<std::vector<SessionRow>> unsent_sessions(const db::Db& db, std::int64_t limit) {
  auto work = [limit](db::Connection& conn) {
    // Oldest submission first, so a backlog larger than the limit drains in order: once
    // mark_uploaded has stamped the first batch, the next call returns the sessions behind it.
    auto stmt = conn.cached(
        session_sql("SELECT {} FROM Session WHERE status <> 'in_progress' AND uploadedAt IS NULL "
                    "ORDER BY submittedAt ASC LIMIT ?1"));
    stmt->bind(1, limit);
    return detail::map_rows(*stmt, session_from_row);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<std::int64_t> count_unsent_results(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    // Uses the filter of unsent_sessions without its limit, so the count covers the whole backlog.
    // The two conditions must stay the same for the figure to agree with what is sent.
    auto stmt = conn.cached(
        "SELECT count(*) FROM Session WHERE status <> 'in_progress' AND uploadedAt IS NULL");
    // count(*) yields one row even for an empty table, so the step is not tested.
    stmt->step();
    return stmt->int64(0);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<std::vector<SessionRow>> competition_sessions(const db::Db& db,
                                                              std::string competition_id) {
  auto work = [competition_id = std::move(competition_id)](db::Connection& conn) {
    // The statement has no ORDER BY, so a caller that needs the sessions in a certain order has to
    // sort them.
    auto stmt = conn.cached(detail::competition_sessions_sql());
    stmt->bind(1, competition_id);
    return detail::map_rows(*stmt, session_from_row);
  };
  co_return co_await db::read(db, std::move(work));
}

// ---- writes ----

asio::awaitable<void> insert_session(const db::Db& db, SessionRow row) {
  auto work = [row = std::move(row)](db::Connection& conn) {
    // There is no conflict clause, so a row that breaks a constraint of the table fails the write
    // instead of replacing what is stored.
    auto stmt = conn.cached(session_sql(
        "INSERT INTO Session ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)"));
    // The numbers follow the order of kSessionColumns. A swapped pair of text columns would be
    // stored without an error, so check both lists when a column is added.
    stmt->bind(1, row.id).bind(2, row.surface).bind(3, row.seat_id).bind(4, row.username);
    stmt->bind(5, row.display_name).bind(6, row.config_json).bind(7, row.question_ids_json);
    stmt->bind(8, row.answers_json).bind(9, row.typed_json).bind(10, row.current);
    stmt->bind(11, row.started_at).bind(12, row.duration_sec).bind(13, row.time_used_sec);
    stmt->bind(14, row.status).bind(15, row.submitted_at).bind(16, row.result_json);
    stmt->bind(17, row.theory_json).bind(18, row.uploaded_at).bind(19, row.server_session_id);
    stmt->bind(20, row.machine).bind(21, row.answer_seq_json).bind(22, row.current_seq);
    stmt->run();
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<bool> save_progress(const db::Db& db, std::string id, std::string answers_json,
                                    std::string typed_json, std::int64_t current,
                                    double time_used_sec,
                                    std::optional<std::string> answer_seq_json,
                                    std::optional<std::int64_t> current_seq) {
  auto work = [id = std::move(id), answers_json = std::move(answers_json),
               typed_json = std::move(typed_json), current, time_used_sec,
               answer_seq_json = std::move(answer_seq_json), current_seq](db::Connection& conn) {
    // coalesce keeps the stored value where the caller passes none: with no answer_seq_json and a
    // current_seq of 5, answerSeqJson stays and currentSeq becomes 5. Answers, typed text,
    // position and time are replaced on every save.
    auto stmt = conn.cached(
        "UPDATE Session SET answersJson = ?2, typedJson = ?3, current = ?4, timeUsedSec = ?5, "
        "answerSeqJson = coalesce(?6, answerSeqJson), currentSeq = coalesce(?7, currentSeq) "
        "WHERE id = ?1 AND status = 'in_progress'");
    stmt->bind(1, id).bind(2, answers_json).bind(3, typed_json).bind(4, current);
    stmt->bind(5, time_used_sec).bind(6, answer_seq_json).bind(7, current_seq);
    stmt->run();
    // False covers both an unknown id and a session that is no longer in progress; the caller
    // cannot tell them apart from this.
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

// Touches the time alone, so it cannot overwrite answers saved in the meantime. The value replaces
// the stored one and is not added to it.
asio::awaitable<bool> save_time_used(const db::Db& db, std::string id, double time_used_sec) {
  auto work = [id = std::move(id), time_used_sec](db::Connection& conn) {
    auto stmt = conn.cached(detail::kSaveTimeUsedSql);
    stmt->bind(1, id).bind(2, time_used_sec).run();
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

// The status is tested and changed in one statement, so of two attempts to finish a session the
// first wins and the second returns false with the stored result intact. It works on the caller's
// connection and queues no job, so it can be combined with other writes. The status given must
// differ from 'in_progress', or the row stays open.
bool finish_row(db::Connection& conn, const Finish& finish) {
  auto stmt = conn.cached(
      "UPDATE Session SET status = ?2, submittedAt = ?3, resultJson = ?4, timeUsedSec = ?5 "
      "WHERE id = ?1 AND status = 'in_progress'");
  stmt->bind(1, finish.id).bind(2, finish.status).bind(3, finish.submitted_at);
  stmt->bind(4, finish.result_json).bind(5, finish.time_used_sec);
  stmt->run();
  return conn.changes() > 0;
}

asio::awaitable<bool> finish_session(const db::Db& db, std::string id, std::string status,
                                     std::string submitted_at, std::string result_json,
                                     double time_used_sec) {
  auto work = [id = std::move(id), status = std::move(status),
               submitted_at = std::move(submitted_at), result_json = std::move(result_json),
               time_used_sec](db::Connection& conn) {
    return finish_row(conn, Finish{id, status, submitted_at, result_json, time_used_sec});
  };
  co_return co_await db::write(db, std::move(work));
}

asio::awaitable<void> save_marks(const db::Db& db, std::string id, std::string result_json,
                                 std::optional<std::string> theory_json) {
  auto work = [id = std::move(id), result_json = std::move(result_json),
               theory_json = std::move(theory_json)](db::Connection& conn) {
    // Works whatever the status is, and an unknown id changes nothing without notice. Unlike the
    // optional values of save_progress, an absent theory_json is written as NULL and erases the
    // stored one.
    auto stmt = conn.cached("UPDATE Session SET resultJson = ?2, theoryJson = ?3 WHERE id = ?1");
    stmt->bind(1, id).bind(2, result_json).bind(3, theory_json).run();
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<void> mark_uploaded(const db::Db& db, std::string id, std::string server_session_id,
                                    const util::Clock& clock) {
  // Keeps the clock's address and reads it only inside the job, so the clock must live until the
  // await ends.
  auto work = [id = std::move(id), server_session_id = std::move(server_session_id),
               clock = &clock](db::Connection& conn) {
    // Stamped when the writer runs the job, not when it was queued.
    const std::string now = util::row_stamp(clock->now());
    // Setting uploadedAt is what takes the session out of unsent_sessions and
    // count_unsent_results. The server's id is written in the same statement, so neither is stored
    // without the other. A repeated call replaces both.
    auto stmt =
        conn.cached("UPDATE Session SET uploadedAt = ?2, serverSessionId = ?3 WHERE id = ?1");
    stmt->bind(1, id).bind(2, now).bind(3, server_session_id).run();
  };
  co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo
