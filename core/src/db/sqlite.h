#pragma once
// Thin RAII layer over the SQLite C library: connections, prepared statements, typed binding and
// column access by index or by name. Errors are SqliteError carrying SQLite's own message.
// Thread contract: a Connection and its Statements are used by one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/kept.h"
#include "db/wal_header.h"
#include "util/error.h"
#include "util/text.h"

namespace zelto::db {

class SqliteError : public Error {
 public:
  SqliteError(int code, std::string message) : Error(std::move(message)), code_(code) {}
  // SQLite's primary result code (SQLITE_CONSTRAINT, SQLITE_READONLY, ...).
  int code() const noexcept { return code_; }

 private:
  int code_;
};

using Blob = std::vector<std::uint8_t>;

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};

class Statement {
 public:
  Statement(sqlite3_stmt* stmt, sqlite3* db);

  // Parameters are numbered from 1, as in "?1".
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::span<const std::uint8_t> blob);
  Statement& bind(int index, const Blob& blob) { return bind(index, std::span(blob)); }
  Statement& bind(int index, std::nullptr_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // Advances one step: true when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end, for statements that return no rows.
  void run();
  // Rewinds for another run; bindings are cleared as well.
  void reset() noexcept;

  int column_count() const noexcept;
  // The column index of `name` in the result; throws when there is none.
  int column(std::string_view name) const;
  bool is_null(int index) const;

  // Typed reads; a NULL or another storage class is an error, except that a double accepts an
  // integer. The optional forms read NULL as nothing.
  std::string text(int index) const;
  std::int64_t int64(int index) const;
  double real(int index) const;
  Blob blob(int index) const;
  std::optional<std::string> optional_text(int index) const;
  std::optional<std::int64_t> optional_int64(int index) const;
  std::optional<double> optional_real(int index) const;
  std::optional<Blob> optional_blob(int index) const;

  std::string text(std::string_view name) const { return text(column(name)); }
  std::int64_t int64(std::string_view name) const { return int64(column(name)); }
  double real(std::string_view name) const { return real(column(name)); }
  Blob blob(std::string_view name) const { return blob(column(name)); }
  bool is_null(std::string_view name) const { return is_null(column(name)); }
  std::optional<std::string> optional_text(std::string_view name) const {
    return optional_text(column(name));
  }
  std::optional<std::int64_t> optional_int64(std::string_view name) const {
    return optional_int64(column(name));
  }
  std::optional<double> optional_real(std::string_view name) const {
    return optional_real(column(name));
  }
  std::optional<Blob> optional_blob(std::string_view name) const {
    return optional_blob(column(name));
  }

 private:
  void check(int rc) const;
  void expect_type(int index, int type) const;

  std::unique_ptr<sqlite3_stmt, FinalizeStatement> stmt_;
  sqlite3* db_;
  // The result's column names, read once: rows mapped by name would otherwise ask SQLite for
  // every name of every row.
  mutable std::vector<std::string> names_;
};

// Resets a cached statement when the borrower is done with it, so it holds no lock or snapshot.
class StatementLease {
 public:
  explicit StatementLease(Statement& stmt) noexcept : stmt_(&stmt) {}
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  ~StatementLease() { stmt_->reset(); }
  Statement* operator->() const noexcept { return stmt_; }
  Statement& operator*() const noexcept { return *stmt_; }

 private:
  Statement* stmt_;
};

class Connection {
 public:
  // Opens `path` for reading and writing, creating the file when missing.
  static Connection open(const std::string& path);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;

  // Runs a batch of statements one after another.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  // A statement prepared once per connection and kept; for hot statements on a long-lived
  // connection.
  StatementLease cached(std::string_view sql);

  std::int64_t changes() const noexcept;
  std::int64_t last_insert_rowid() const noexcept;
  bool in_transaction() const noexcept;
  sqlite3* handle() const noexcept { return db_.get(); }

  // PRAGMA data_version: changes when another connection, of this process or another, commits.
  // Read inside a transaction; the first call also finds the header wal_header() reads.
  std::int64_t data_version();
  // The store's WAL index header, read without a lock: while it reads the same, no connection
  // has committed. Nothing before the first data_version() or outside WAL mode.
  std::optional<WalHeader> wal_header() const noexcept { return wal_.read(); }
  // Reads kept with this connection; revalidate them with data_version() inside a transaction.
  KeptReads& kept() noexcept { return kept_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  std::unique_ptr<sqlite3, CloseConnection> db_;
  // Declared after db_ so the statements are finalised before the connection closes.
  std::unordered_map<std::string, std::unique_ptr<Statement>, util::TextHash, std::equal_to<>>
      cache_;
  KeptReads kept_;
  WalHeaderView wal_;
};

// The library-wide settings (spinning mutexes, no memory statistics). They apply only before the
// library initialises, which something else in the process may have done first: each one that
// does not apply is logged as a warning. Connection::open runs it once, before the first open.
void configure_library();

// The error of the connection's last failed call, as SQLite words it.
[[noreturn]] void throw_last_error(sqlite3* db, int rc);

}  // namespace zelto::db
