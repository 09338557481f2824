/*
 * Adds lines to the Activity table, trims it and reads the newest back. The two writers that take
 * a connection run inside a job already on the writer thread; the two that take the store queue a
 * job themselves, and both routes end in the same insert and trim. In each pair one lets a failure
 * through and the other logs it as a warning and carries on.
 */
#include "db/repo_activity.h"

#include <fmt/format.h>

#include <exception>

#include "util/log.h"
#include "util/time.h"

namespace zelto::repo {
namespace {

void warn_unwritten(const std::exception& e) {
  log::warn(log::target::kDb, "activity line not written: {}", e.what());
}

}  // namespace

void append_activity(db::Connection& conn, std::string_view text, const util::Clock& clock) {
  auto insert = conn.cached("INSERT INTO Activity (at, text) VALUES (?1, ?2)");
  insert->bind(1, util::row_stamp(clock.now())).bind(2, text).run();
  // The limit is a constant, so the text is formatted once, on first use. With 201 rows the
  // subquery names the 200 highest ids and the delete removes the one left over.
  static const std::string kTrim = fmt::format(
      "DELETE FROM Activity WHERE id NOT IN "
      "(SELECT id FROM Activity ORDER BY id DESC LIMIT {})",
      kActivityKept);
  // The trim only keeps the table short: when it fails the new line stays and the job goes on,
  // the same whether the job runs alone or in the writer's batch.
  try {
    db::in_transaction(conn, [&] { conn.cached(kTrim)->run(); });
  } catch (const std::exception& e) {
    log::warn(log::target::kDb, "activity trim failed: {}", e.what());
  }
}

void note_activity_in(db::Connection& conn, std::string_view text, const util::Clock& clock) {
  try {
    db::in_transaction(conn, [&] { append_activity(conn, text, clock); });
  } catch (const std::exception& e) {
    warn_unwritten(e);
  }
}

asio::awaitable<void> add_activity(const db::Db& db, std::string text, const util::Clock& clock) {
  auto work = [text = std::move(text), clock = &clock](db::Connection& conn) {
    append_activity(conn, text, *clock);
  };
  co_await db::write(db, std::move(work));
}

asio::awaitable<void> note_activity(const db::Db& db, std::string text, const util::Clock& clock) {
  try {
    co_await add_activity(db, std::move(text), clock);
  } catch (const std::exception& e) {
    warn_unwritten(e);
  }
}

asio::awaitable<std::vector<ActivityRow>> recent_activity(const db::Db& db, std::int64_t limit) {
  auto work = [limit](db::Connection& conn) {
    // SQLite takes a negative limit as no limit, so -1 returns the whole table and 0 returns
    // nothing.
    auto stmt = conn.cached("SELECT at, text FROM Activity ORDER BY id DESC LIMIT ?1");
    stmt->bind(1, limit);
    std::vector<ActivityRow> rows;
    while (stmt->step()) rows.push_back(ActivityRow{stmt->text(0), stmt->text(1)});
    return rows;
  };
  co_return co_await db::read(db, std::move(work));
}

}  // namespace zelto::repo
