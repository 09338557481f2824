// Connection set-up and schema migrations.
// Thread contract: each call works on the one connection it is given, on the calling thread;
// the store runs them while it opens, before any other thread has the connection.

#include <fmt/format.h>

#include "db/mod.h"
#include "db/sql_functions.h"
#include "util/log.h"

namespace zelto::db {

namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) throw_last_error(db, rc);
}

std::int64_t user_version(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  stmt.step();
  return stmt.int64(0);
}

}  // namespace

void configure_connection(Connection& conn, bool read_only) {
  sqlite3* db = conn.handle();
  // Debian's library leaves C-level extension loading on; nothing here ever loads one.
  check(db, sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr));
  check(db, sqlite3_busy_timeout(db, 10000));
  conn.exec("PRAGMA journal_mode = WAL");
  // Connections that write sync the log at every commit: with NORMAL a commit made since the
  // last checkpoint survives a crash of the program but not a power cut, and a saved answer
  // must survive both. The writer's batches make that one sync for many jobs. Readers never
  // commit, so NORMAL costs them nothing.
  conn.exec(read_only ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
  // A log started again from its beginning keeps its file's length, which a disk that was full
  // for a while may have stretched: past the bound it is cut back.
  if (!read_only) conn.exec(fmt::format("PRAGMA journal_size_limit = {}", kLogLimitBytes));
  conn.exec("PRAGMA foreign_keys = ON");
  conn.exec("PRAGMA temp_store = MEMORY");
  if (read_only) conn.exec("PRAGMA query_only = ON");
  register_functions(conn);
}

void migrate(Connection& conn) {
  const auto all = migrations();
  const std::int64_t applied = user_version(conn);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (static_cast<std::int64_t>(i) < applied) continue;
    const Migration& m = all[i];
    const auto context = fmt::format("apply migration {}", m.name);
    Transaction tx(conn);
    with_context(context, [&] { conn.exec(m.sql); });
    conn.exec(fmt::format("PRAGMA user_version = {}", i + 1));
    with_context(context, [&] { tx.commit(); });
    log::info(log::target::kDb, "applied migration {}", m.name);
  }
}

}  // namespace zelto::db
