// Which failures of the store a learner is told to send again (503 with "retry-after"), and which
// keep the reply of a request that failed (400 or 500).

#include "server/errors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <exception>
#include <string>

#include "db/mod.h"
#include "db/sqlite.h"

namespace zelto::server {
namespace {

// Gives the exception as a handler would hold it. The template matters: `throw` uses the static
// type, so a parameter of a base type would lose the SqliteError and its code.
template <class E>
std::exception_ptr failure_of(E error) {
  try {
    // A store error reaches the handler inside the context its operation gave it.
    try {
      throw error;
    } catch (...) {
      // Called inside the catch block, while the error is still the current exception that it adds
      // the context to.
      rethrow_with_context("save the answer");
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(StepError, OnlyAStoreRefusalThatPassesIsSentAgain) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    int status;
  };
  // SQLITE_IOERR_WRITE is an extended code, 778, whose low byte is the plain SQLITE_IOERR, 10;
  // this row shows that such codes are recognised too.
  const Case cases[] = {
      {"full", failure_of(db::SqliteError(SQLITE_FULL, "database or disk is full")), 503},
      {"read-only", failure_of(db::SqliteError(SQLITE_READONLY, "readonly")), 503},
      {"i/o", failure_of(db::SqliteError(SQLITE_IOERR_WRITE, "disk I/O error")), 503},
      {"busy", failure_of(db::SqliteError(SQLITE_BUSY, "database is locked")), 503},
      {"locked", failure_of(db::SqliteError(SQLITE_LOCKED, "database table is locked")), 503},
      {"writer gone", failure_of(db::writer_gone()), 503},
      {"reply dropped", failure_of(db::writer_dropped_reply()), 503},
      {"constraint", failure_of(db::SqliteError(SQLITE_CONSTRAINT, "constraint failed")), 400},
      {"too big", failure_of(db::SqliteError(SQLITE_TOOBIG, "string or blob too big")), 400},
      {"mismatch", failure_of(db::SqliteError(SQLITE_MISMATCH, "datatype mismatch")), 400},
      {"damaged", failure_of(db::SqliteError(SQLITE_CORRUPT, "malformed")), 400},
      {"a rule", failure_of(Error("Not an option.")), 400},
  };
  for (const auto& c : cases) {
    // The text is for the 503 reply, and `bad_request` builds the reply for the other failures,
    // hence their 400.
    const auto error = step_error(c.failure, "sent again", &bad_request);
    EXPECT_EQ(error.status(), c.status) << c.what;
    EXPECT_EQ(error.retry_after_sec().has_value(), c.status == 503) << c.what;
    EXPECT_EQ(error.body()["code"], c.status == 503 ? "STORE_UNAVAILABLE" : "BAD_REQUEST")
        << c.what;
    // A 400 carries the context as its text, not SQLite's own message.
    EXPECT_EQ(error.body()["error"], c.status == 503 ? "sent again" : "save the answer") << c.what;
  }
}

}  // namespace
}  // namespace zelto::server
