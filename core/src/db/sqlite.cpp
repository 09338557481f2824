/*
 * Wraps SQLite's C handles in owning objects and turns failing result codes into `SqliteError`. A
 * `Connection` compiles statements and, through `cached`, keeps them by SQL text and lends them
 * out as leases. A `Statement` is bound with indexes from 1, stepped, then read with column
 * indexes from 0. Columns may be read only after `step` returned true. Library-wide settings have
 * to precede the first open, which `Connection::open` sees to.
 */
#include "db/sqlite.h"

#include <fmt/format.h>

#include "db/sqlite_mutex.h"
#include "util/log.h"

namespace zelto::db {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// A local static is initialised once even when several threads open connections together; the
// others wait for it. SQLite refuses these settings after it has been initialised.
void configure_library_once() {
  static const bool done = [] {
    configure_library();
    return true;
  }();
  (void)done;
}

// A refused setting is logged and not thrown, so the store still opens without it.
void warn_unless_applied(int rc, std::string_view setting) {
  if (rc != SQLITE_OK)
    log::warn(log::target::kDb, "sqlite {} not applied: {}", setting, sqlite3_errstr(rc));
}

}  // namespace

void configure_library() {
  warn_unless_applied(install_spinning_mutexes(), "spinning mutexes");
  // Memory statistics take one global mutex on every allocation of every connection; nothing
  // here reads them.
  warn_unless_applied(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0), "memory statistics off");
}

void throw_last_error(sqlite3* db, int rc) {
  // The low byte of an extended code is its primary code: 2067 (unique constraint) & 0xff gives
  // 19, SQLITE_CONSTRAINT. Call this straight after the failure, since a later call on the handle
  // replaces its message.
  throw SqliteError(rc & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// ---- Connection ----

Connection Connection::open(const std::string& path) {
  configure_library_once();
  sqlite3* raw = nullptr;
  // A connection is used by one thread at a time, so SQLite's own per-connection mutex is spared.
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Connection conn(raw);  // owns the handle even when opening failed
  // The message is fetched while `conn` still holds the handle; unwinding closes it afterwards.
  if (rc != SQLITE_OK) throw_last_error(raw, rc);
  return conn;
}

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  const std::string text(sql);
  char* message = nullptr;
  // Runs every statement in the text in turn and stops at the first failure. Earlier ones keep
  // their effect unless a transaction is open around the call.
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string what = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw SqliteError(rc & 0xff, std::move(what));
  }
}

// Only the first statement of `sql` is compiled; anything after it is ignored. The length is
// passed along, so the view needs no terminator.
Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    throw_last_error(db_.get(), rc);
  }
  return Statement(raw, db_.get());
}

// The whole SQL text is the key and nothing here evicts entries, so values belong in parameters,
// not in the text. Each `Statement` sits behind a pointer, so its address holds when the map
// grows. Two leases of the same text at once would share one statement and disturb each other's
// bindings and position.
StatementLease Connection::cached(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    found = cache_.emplace(std::string(sql), std::make_unique<Statement>(prepare(sql))).first;
  }
  return StatementLease(*found->second);
}

std::int64_t Connection::changes() const noexcept { return sqlite3_changes64(db_.get()); }
std::int64_t Connection::last_insert_rowid() const noexcept {
  return sqlite3_last_insert_rowid(db_.get());
}
// Autocommit is off from BEGIN until COMMIT or ROLLBACK. SQLite may itself roll back after some
// errors, and this then reports false.
bool Connection::in_transaction() const noexcept { return !sqlite3_get_autocommit(db_.get()); }

// The number changes when another connection commits to the file, not on this connection's own
// commits. Compare it only with earlier values from the same connection.
std::int64_t Connection::data_version() {
  wal_.attach_once(db_.get());
  auto stmt = cached("PRAGMA data_version");
  stmt->step();
  return stmt->int64(0);
}

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}

// Meant for calls that succeed with SQLITE_OK only; `step` has its own test, as its success codes
// are others.
void Statement::check(int rc) const {
  if (rc != SQLITE_OK) throw_last_error(db_, rc);
}

// SQLite copies the text, so the view has to live only for this call.
Statement& Statement::bind(int index, std::string_view text) {
  check(sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_.get(), index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_.get(), index, value));
  return *this;
}
Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob is still a blob, not NULL: give SQLite a non-null pointer.
  static const std::uint8_t kEmpty = 0;
  check(sqlite3_bind_blob64(stmt_.get(), index, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                            SQLITE_TRANSIENT));
  return *this;
}
Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(stmt_.get(), index));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_last_error(db_, rc);
}

// Rows are stepped over and dropped. Going on to the end matters for a statement that returns
// rows, which may not be complete after one step.
void Statement::run() {
  while (step()) {
  }
}

// The result is ignored because sqlite3_reset repeats the error of the last step, which `step` has
// already thrown. Resetting alone keeps the bound values, so they are cleared too and cannot leak
// into the next use.
void Statement::reset() noexcept {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

int Statement::column_count() const noexcept { return sqlite3_column_count(stmt_.get()); }

// The names are collected on the first lookup and reused for later rows. Matching is
// case-sensitive, and the first of two equal names wins.
int Statement::column(std::string_view name) const {
  if (names_.empty()) {
    const int count = column_count();
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names_.emplace_back(sqlite3_column_name(stmt_.get(), i));
  }
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  throw SqliteError(SQLITE_RANGE, fmt::format("no column named {}", name));
}

bool Statement::is_null(int index) const {
  return sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL;
}

// SQLite's column readers convert silently, for example text 'abc' to integer 0, so the stored
// type is checked first. An integer is accepted where a real is wanted, 90 reading as 90.0, but
// not the reverse.
void Statement::expect_type(int index, int type) const {
  const int actual = sqlite3_column_type(stmt_.get(), index);
  if (actual == type || (type == SQLITE_FLOAT && actual == SQLITE_INTEGER)) return;
  throw SqliteError(SQLITE_MISMATCH,
                    fmt::format("invalid column type {} at index: {}, name: {}", type_name(actual),
                                index, sqlite3_column_name(stmt_.get(), index)));
}

std::string Statement::text(int index) const {
  expect_type(index, SQLITE_TEXT);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), index));
  // The byte count, not a terminator, sets the length, so text with embedded zero bytes comes back
  // whole.
  return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index)));
}

std::int64_t Statement::int64(int index) const {
  expect_type(index, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_.get(), index);
}

double Statement::real(int index) const {
  expect_type(index, SQLITE_FLOAT);
  return sqlite3_column_double(stmt_.get(), index);
}

Blob Statement::blob(int index) const {
  expect_type(index, SQLITE_BLOB);
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index));
  if (size == 0) return {};  // SQLite gives no pointer for an empty blob
  return Blob(data, data + size);
}

// Only NULL becomes an empty optional; a value of the wrong type still throws, as in the other
// optional readers.
std::optional<std::string> Statement::optional_text(int index) const {
  if (is_null(index)) return std::nullopt;
  return text(index);
}
std::optional<std::int64_t> Statement::optional_int64(int index) const {
  if (is_null(index)) return std::nullopt;
  return int64(index);
}
std::optional<double> Statement::optional_real(int index) const {
  if (is_null(index)) return std::nullopt;
  return real(index);
}
std::optional<Blob> Statement::optional_blob(int index) const {
  if (is_null(index)) return std::nullopt;
  return blob(index);
}

}  // namespace zelto::db
