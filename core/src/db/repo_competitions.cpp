/*
 * Stores competitions and remote exams as JSON text, with a few columns beside it for the queries
 * to filter and sort on. Lookups by id and the competition list run on the calling thread, the
 * list of recent remote exams on the blocking pool, and every change on the writer thread. A
 * competition's status column and its JSON are written by the same statement, so a reader never
 * meets a new status with the old JSON.
 */
#include "db/repo_competitions.h"

#include "db/repo_internal.h"
#include "util/time.h"

namespace zelto::repo {

using detail::checked_utf8;

namespace {

// Read by position: json first, the paper second, both TEXT.
CompetitionRow competition_from_row(const db::Statement& row) {
  // Both competition queries must select json before questionIdsJson. Swapping the columns in one
  // of them would swap the two fields without an error.
  CompetitionRow competition;
  competition.json = checked_utf8(row.text(0), "json");
  competition.question_ids_json = checked_utf8(row.text(1), "questionIdsJson");
  return competition;
}

std::string json_from_row(const db::Statement& row) { return checked_utf8(row.text(0), "json"); }

}  // namespace

// ---- competitions ----

asio::awaitable<std::vector<CompetitionRow>> list_competitions(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    // createdAt is the string the caller supplied and is sorted as text, so newest comes first
    // only while all stamps share a format whose text order is time order.
    auto stmt =
        conn.cached("SELECT json, questionIdsJson FROM Competition ORDER BY createdAt DESC");
    return detail::map_rows(*stmt, competition_from_row);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::optional<CompetitionRow>> get_competition(const db::Db& db, std::string id) {
  // The return type is spelled out because the lambda returns both nullopt and a row, from which
  // no common type can be deduced.
  auto work = [id = std::move(id)](db::Connection& conn) -> std::optional<CompetitionRow> {
    auto stmt = conn.cached("SELECT json, questionIdsJson FROM Competition WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) return std::nullopt;
    return competition_from_row(*stmt);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<void> insert_competition(const db::Db& db, std::string id, std::string status,
                                         std::string created_at, std::string json,
                                         std::string question_ids_json) {
  auto work = [id = std::move(id), status = std::move(status), created_at = std::move(created_at),
               json = std::move(json),
               question_ids_json = std::move(question_ids_json)](db::Connection& conn) {
    // There is no conflict clause here, unlike the remote exam insert: a row that breaks a
    // constraint fails the job, and the caller gets the exception.
    auto stmt = conn.cached(
        "INSERT INTO Competition (id, status, createdAt, json, questionIdsJson) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    stmt->bind(1, id).bind(2, status).bind(3, created_at).bind(4, json).bind(5, question_ids_json);
    stmt->run();
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<bool> save_competition_status(const db::Db& db, std::string id, std::string status,
                                              std::string json) {
  auto work = [id = std::move(id), status = std::move(status),
               json = std::move(json)](db::Connection& conn) {
    auto stmt = conn.cached("UPDATE Competition SET status = ?2, json = ?3 WHERE id = ?1");
    stmt->bind(1, id).bind(2, status).bind(3, json).run();
    // SQLite counts the rows an UPDATE matched, even if their values stay the same. Saving the
    // same status twice therefore gives true both times, and false means that no row has this id.
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

asio::awaitable<bool> save_competition_status_from(const db::Db& db, std::string id,
                                                   std::string from, std::string status,
                                                   std::string json) {
  auto work = [id = std::move(id), from = std::move(from), status = std::move(status),
               json = std::move(json)](db::Connection& conn) {
    // The expected status is tested in the same statement that replaces it. If two callers both
    // try to move a row from 'ready' to another status, the job that runs first gets true; the
    // second no longer finds 'ready', changes nothing and gets false. An unknown id gives false as
    // well.
    auto stmt = conn.cached(
        "UPDATE Competition SET status = ?3, json = ?4 WHERE id = ?1 AND status = ?2");
    stmt->bind(1, id).bind(2, from).bind(3, status).bind(4, json).run();
    return conn.changes() > 0;
  };
  co_return co_await db::write(db, std::move(work));
}

asio::awaitable<std::int64_t> delete_competition(const db::Db& db, std::string id) {
  auto work = [id = std::move(id)](db::Connection& conn) {
    // Testing the status and deleting in one statement: a started competition is never removed.
    auto stmt = conn.cached("DELETE FROM Competition WHERE id = ?1 AND status = 'ready'");
    stmt->bind(1, id).run();
    // Zero covers both an unknown id and a competition whose status is no longer 'ready'; the
    // count alone does not tell them apart.
    return conn.changes();
  };
  co_return co_await db::write(db, std::move(work));
}

// ---- remote exams ----

asio::awaitable<std::optional<std::string>> get_remote_exam(const db::Db& db, std::string id) {
  auto work = [id = std::move(id)](db::Connection& conn) -> std::optional<std::string> {
    auto stmt = conn.cached("SELECT json FROM RemoteExam WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) return std::nullopt;
    return json_from_row(*stmt);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::vector<std::string>> recent_remote_exams(const db::Db& db,
                                                              std::int64_t limit) {
  auto work = [limit](db::Connection& conn) {
    // Sorted by the caller's at, not by updatedAt, so storing an old exam again with the same at
    // does not move it to the front.
    auto stmt = conn.cached("SELECT json FROM RemoteExam ORDER BY at DESC LIMIT ?1");
    stmt->bind(1, limit);
    return detail::map_rows(*stmt, json_from_row);
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<void> store_remote_exams(const db::Db& db, std::vector<RemoteExamRow> rows,
                                         const util::Clock& clock) {
  auto work = [rows = std::move(rows), clock = &clock](db::Connection& conn) {
    // The rows are stored all or none: an error on the third of five also takes back the first
    // two.
    db::in_transaction(conn, [&] {
      // An id already in the table has its other columns overwritten, so if rows holds the same id
      // twice, the later entry wins.
      auto stmt = conn.cached(
          "INSERT INTO RemoteExam (id, at, json, updatedAt) VALUES (?1, ?2, ?3, ?4)\n"
          "                     ON CONFLICT(id) DO UPDATE SET at = excluded.at, "
          "json = excluded.json, updatedAt = excluded.updatedAt");
      // One stamp for the whole batch.
      const std::string now = util::row_stamp(clock->now());
      for (const RemoteExamRow& row : rows) {
        stmt->bind(1, row.id).bind(2, row.at).bind(3, row.json).bind(4, now);
        stmt->run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, and this
        // one statement serves every row.
        stmt->reset();
      }
    });
  };
  co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo
