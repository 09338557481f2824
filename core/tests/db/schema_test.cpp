// Schema, migrations and connection set-up, on real files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mod.h"
#include "db/store_fixture.h"
#include "util/log.h"

namespace zelto::db {
namespace {

using testing::StoreTest;
using testing::TempDir;

std::vector<std::string> names(Connection& conn, const std::string& type) {
  auto stmt = conn.prepare(
      "SELECT name FROM sqlite_schema WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
  stmt.bind(1, type);
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.text("name"));
  return out;
}

std::int64_t pragma(Connection& conn, const std::string& name) {
  auto stmt = conn.prepare("PRAGMA " + name);
  stmt.step();
  return stmt.int64(0);
}

// Opens and configures a writable connection without migrating it, so a test decides when migrate
// runs and can look at a file left at an older version.
Connection open_raw(const std::string& path) {
  auto conn = Connection::open(path);
  configure_connection(conn, false);
  return conn;
}

std::vector<std::string> db_messages(const log::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& r : sink.records()) {
    // Other targets and levels are dropped, so the exact lists compared below hold nothing but the
    // store's own informational messages.
    if (r.target == log::target::kDb && r.level == log::Level::Info) out.push_back(r.message);
  }
  return out;
}

// Builds a file as an older program left it: the first `count` migrations applied.
void apply_first(Connection& conn, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) conn.exec(migrations()[i].sql);
  // user_version is the count of migrations applied and so the index of the next: after 2, migrate
  // resumes at migrations()[2], which is 0003. `count` must not exceed the number of migrations.
  conn.exec("PRAGMA user_version = " + std::to_string(count));
}

TEST(Migrate, NewFileGetsTheWholeSchema) {
  TempDir dir;
  auto conn = open_raw(dir.file("zelto.db"));
  // The sink has to exist before migrate runs, or the messages would be missed.
  log::CaptureSink sink;
  migrate(conn);
  EXPECT_EQ(
      db_messages(sink),
      (std::vector<std::string>{
          "applied migration 0001_init", "applied migration 0002_remote_exam",
          "applied migration 0003_competition", "applied migration 0004_seat_consent",
          "applied migration 0005_usage_chain_tail", "applied migration 0006_session_seat_status",
          "applied migration 0007_seat_username_lookup", "applied migration 0008_answer_order"}));
  EXPECT_EQ(pragma(conn, "user_version"), 8);
  EXPECT_EQ(names(conn, "table"),
            (std::vector<std::string>{"Activity", "Competition", "Pack", "Question", "RemoteExam",
                                      "Seat", "Session", "Setting", "UsageChainTail", "UsageLog"}));
  // Indexes that SQLite makes itself for keys are named sqlite_autoindex_ and are filtered out by
  // names, so these are the ones the migrations name.
  EXPECT_EQ(names(conn, "index"),
            (std::vector<std::string>{"Question_pack", "RemoteExam_at", "Seat_username",
                                      "Seat_username_lower", "Seat_username_unusual",
                                      "Session_competition", "Session_seat", "Session_seat_status",
                                      "Session_status", "Session_upload"}));
}

TEST(Migrate, OlderFileGetsOnlyTheMissingStepsAndKeepsItsRows) {
  TempDir dir;
  auto conn = open_raw(dir.file("zelto.db"));
  apply_first(conn, 2);
  // Neither row gives leftAt, so it must read as null once the upgrade is done.
  conn.exec("INSERT INTO Seat (id, number, updatedAt) VALUES ('s1', 1, 't'), ('s2', 2, 't')");
  log::CaptureSink sink;
  migrate(conn);
  EXPECT_EQ(
      db_messages(sink),
      (std::vector<std::string>{
          "applied migration 0003_competition", "applied migration 0004_seat_consent",
          "applied migration 0005_usage_chain_tail", "applied migration 0006_session_seat_status",
          "applied migration 0007_seat_username_lookup", "applied migration 0008_answer_order"}));
  EXPECT_EQ(pragma(conn, "user_version"), 8);
  auto stmt = conn.prepare("SELECT id, leftAt FROM Seat ORDER BY id");
  std::vector<std::string> ids;
  while (stmt.step()) {
    ids.push_back(stmt.text("id"));
    EXPECT_TRUE(stmt.is_null("leftAt"));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(names(conn, "table").size(), 10u);
}

TEST(Migrate, UpToDateFileIsLeftAlone) {
  TempDir dir;
  auto conn = open_raw(dir.file("zelto.db"));
  migrate(conn);
  // SQLite raises schema_version with every schema change, so an equal value shows that the second
  // run altered nothing, not merely that it ended with the same tables.
  const auto schema_before = pragma(conn, "schema_version");
  log::CaptureSink sink;
  migrate(conn);
  EXPECT_TRUE(db_messages(sink).empty());
  EXPECT_EQ(pragma(conn, "schema_version"), schema_before);
  EXPECT_EQ(pragma(conn, "user_version"), 8);
}

TEST(Migrate, FailedMigrationLeavesNothingHalfDoneAndIsRetried) {
  TempDir dir;
  const auto path = dir.file("zelto.db");
  {
    // The inner scope closes this connection before open_store opens the same file.
    auto conn = open_raw(path);
    apply_first(conn, 2);
    // An object already holding the name that the third migration's index needs.
    conn.exec("CREATE TABLE Session_competition (x)");
  }
  // Declared before the store opened further down, so it is destroyed after it.
  util::Runtime runtime(1, 1);
  try {
    open_store(path, runtime.blocking());
    FAIL() << "opening should fail";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "apply migration 0003_competition: there is already a table named "
                 "Session_competition");
  }
  {
    auto conn = open_raw(path);
    // The version and the tables must agree: were Competition left behind at version 2, the next
    // attempt would run the third migration over its own remains.
    EXPECT_EQ(pragma(conn, "user_version"), 2);
    const auto tables = names(conn, "table");
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "Competition"), 0);
    // With the obstacle gone, the retry has to apply migrations 3 to 8 from the state the failure
    // left.
    conn.exec("DROP TABLE Session_competition");
  }
  auto db = open_store(path, runtime.blocking());
  auto conn = open_raw(path);
  EXPECT_EQ(pragma(conn, "user_version"), 8);
  EXPECT_EQ(names(conn, "index").size(), 10u);
}

TEST(Configure, EveryConnectionGetsItsSetUp) {
  TempDir dir;
  struct Case {
    bool read_only;
  };
  // Both passes use one file. WAL mode is stored in the file itself, while settings such as
  // foreign_keys and busy_timeout belong to a connection and must be set on each.
  for (const Case c : {Case{false}, Case{true}}) {
    auto conn = Connection::open(dir.file("zelto.db"));
    configure_connection(conn, c.read_only);
    SCOPED_TRACE(c.read_only ? "read" : "write");
    EXPECT_EQ(pragma(conn, "busy_timeout"), 10000);
    EXPECT_EQ(pragma(conn, "synchronous"), c.read_only ? 1 : 2);  // NORMAL, FULL
    EXPECT_EQ(pragma(conn, "foreign_keys"), 1);
    EXPECT_EQ(pragma(conn, "temp_store"), 2);  // MEMORY
    // Both kinds are opened by the same call, so query_only is what makes a read connection refuse
    // writes.
    EXPECT_EQ(pragma(conn, "query_only"), c.read_only ? 1 : 0);
    auto mode = conn.prepare("PRAGMA journal_mode");
    mode.step();
    EXPECT_EQ(mode.text(0), "wal");
    int extensions = -1;
    // Passing -1 asks for the current setting without changing it. `extensions` also starts at -1,
    // so a call that reported nothing would fail the check.
    sqlite3_db_config(conn.handle(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &extensions);
    EXPECT_EQ(extensions, 0);
  }
}

class StoreRules : public StoreTest {};

TEST_F(StoreRules, ReadConnectionsRefuseWritesAndSeeCommittedWrites) {
  // The coroutine uses the captures of a temporary lambda, which lives until the end of this full
  // expression; run returns the result within it, so the captures stay valid.
  auto refused = run([&]() -> boost::asio::awaitable<std::string> {
    try {
      co_await read(
          db, [](Connection& c) { c.exec("INSERT INTO Setting (key, value) VALUES ('a', 'b')"); });
    } catch (const SqliteError& e) {
      co_return e.what();
    }
    co_return "written";
  }());
  EXPECT_EQ(refused, "attempt to write a readonly database");

  auto seen = run([&]() -> boost::asio::awaitable<std::int64_t> {
    co_await write(
        db, [](Connection& c) { c.exec("INSERT INTO Setting (key, value) VALUES ('a', 'b')"); });
    // The read starts after the write has been awaited, so the committed row must be visible on
    // the read connection.
    co_return co_await read(db, [](Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM Setting");
      s.step();
      return s.int64(0);
    });
  }());
  EXPECT_EQ(seen, 1);
}

TEST_F(StoreRules, DeletingAPackDeletesItsQuestions) {
  auto left = run([&]() -> boost::asio::awaitable<std::int64_t> {
    co_await write(db, [](Connection& c) {
      c.exec("INSERT INTO Pack (id, exam, subject) VALUES ('jamb:Physics', 'jamb', 'Physics')");
      auto q = c.prepare(
          "INSERT INTO Question (id, packId, subject, examType, examYear, kind, body) "
          "VALUES (?1, 'jamb:Physics', 'Physics', 'jamb', '2020', 'obj', ?2)");
      for (const char* id : {"q1", "q2"}) {
        q.bind(1, id).bind(2, Blob{1, 2, 3}).run();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // second question needs this.
        q.reset();
      }
      // The delete names just the pack; the questions must go with it. SQLite acts on foreign keys
      // only where foreign_keys is on, and it is off by default in a standard build.
      c.exec("DELETE FROM Pack WHERE id = 'jamb:Physics'");
    });
    co_return co_await read(db, [](Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM Question");
      s.step();
      return s.int64(0);
    });
  }());
  EXPECT_EQ(left, 0);
}

TEST_F(StoreRules, NewSessionRowsGetTheirDefaults) {
  struct Defaults {
    std::string answers, typed;
    std::int64_t current;
    double time_used;
    std::string answer_seq;
    std::int64_t current_seq;
  };
  auto got = run([&]() -> boost::asio::awaitable<Defaults> {
    co_await write(db, [](Connection& c) {
      // The columns read back below are left out here, so their values can come from nothing but
      // the schema's defaults.
      c.exec(
          "INSERT INTO Session (id, surface, configJson, questionIdsJson, startedAt, "
          "durationSec, status) VALUES ('s', 'me', '{}', '[]', 't', 60, 'in_progress')");
    });
    co_return co_await read(db, [](Connection& c) {
      auto s = c.prepare("SELECT * FROM Session WHERE id = 's'");
      s.step();
      return Defaults{s.text("answersJson"), s.text("typedJson"),     s.int64("current"),
                      s.real("timeUsedSec"), s.text("answerSeqJson"), s.int64("currentSeq")};
    });
  }());
  EXPECT_EQ(got.answers, "{}");
  EXPECT_EQ(got.typed, "{}");
  EXPECT_EQ(got.current, 0);
  EXPECT_EQ(got.time_used, 0.0);
  EXPECT_EQ(got.answer_seq, "{}");
  EXPECT_EQ(got.current_seq, 0);
}

TEST_F(StoreRules, TransactionsCommitWholeOrNothing) {
  auto count = run([&]() -> boost::asio::awaitable<std::int64_t> {
    co_await write(db, [](Connection& c) {
      in_transaction(c, [&] { c.exec("INSERT INTO Setting VALUES ('k1', 'v')"); });
    });
    try {
      co_await write(db, [](Connection& c) {
        // k2 is inserted successfully before the duplicate k1 fails, so a final count of 1 shows
        // that k2 was rolled back; 2 would mean half the transaction had stayed.
        in_transaction(c, [&] {
          c.exec("INSERT INTO Setting VALUES ('k2', 'v')");
          c.exec("INSERT INTO Setting VALUES ('k1', 'duplicate')");
        });
      });
      ADD_FAILURE() << "duplicate key should fail";
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
    }
    co_return co_await read(db, [](Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM Setting");
      s.step();
      return s.int64(0);
    });
  }());
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace zelto::db
