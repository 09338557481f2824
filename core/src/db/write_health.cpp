/*
 * Maps SQLite result codes to a reason the disk refuses writes and keeps the latest in one atomic,
 * set by failed and cleared by wrote. Failures held as exceptions are first unwrapped to their
 * code, which is_store_failure checks against its own list.
 */
#include "db/write_health.h"

#include <sqlite3.h>

#include "db/sqlite.h"
#include "util/log.h"

namespace zelto::db {

WriteRefusal refusal_of(int code) noexcept {
  // Extended codes carry the primary code in the low byte: 778, a failed write, gives 10,
  // SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_FULL:
      return WriteRefusal::disk_full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return WriteRefusal::read_only;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return WriteRefusal::io_error;
    default:
      return WriteRefusal::none;
  }
}

void WriteHealth::failed(int code) noexcept {
  const auto refusal = refusal_of(code);
  if (refusal == WriteRefusal::none) return;
  // Logs only when the reason changes: a second full-disk failure in a row finds disk_full already
  // stored and stays quiet.
  if (refusal_.exchange(refusal, std::memory_order_relaxed) != refusal)
    log::warn(log::target::kDb, "store refuses writes: {}", sqlite3_errstr(code));
}

void WriteHealth::wrote() noexcept {
  if (refusal_.exchange(WriteRefusal::none, std::memory_order_relaxed) != WriteRefusal::none)
    log::info(log::target::kDb, "store takes writes again");
}

int sqlite_code(const std::exception_ptr& failure) noexcept {
  if (!failure) return 0;
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    const auto* store = e.cause_as<SqliteError>();
    // An error without a SqliteError cause gives 0, which both switches send to their default.
    return store ? store->code() : 0;
  } catch (...) {
    return 0;
  }
}

bool is_store_failure(const std::exception_ptr& failure) noexcept {
  // SQLITE_ABORT is the writer's own: its queue closed or a job ended without answering.
  switch (sqlite_code(failure) & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_ABORT:
      return true;
    default:
      return false;
  }
}

}  // namespace zelto::db
