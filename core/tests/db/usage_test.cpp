// The usage log against a real migrated store: the hash chain, the data texts, upload reads and
// acknowledgement.

#include "usage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "crypto.h"
#include "db/store_fixture.h"
#include "util/clock.h"

namespace zelto::usage {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

// Each test starts on a new store with a clock that moves only when told. Entries go in through
// log or fill and come back through all, which reads only those not yet acknowledged. Rows are
// checked by recomputing their hashes: an entry's hash covers its own fields and the hash of the
// entry before it. Tests that need a damaged or emptied table change it behind the log's back with
// exec. These helpers block until their job has ended, so fill can pass the clock by address.
class UsageLog : public StoreTest {
 protected:
  // 2027-01-15T08:00:00.123Z.
  util::ManualClock clock{util::WallTime{1'800'000'000'123ms}};

  UsageRow log(std::string kind, std::optional<std::string> seat = std::nullopt,
               std::optional<std::string> data = std::nullopt) {
    return run(log_event(db, std::move(kind), std::move(seat), std::move(data), clock));
  }
  std::vector<UsageRow> all() { return run(unacked(db, 1'000'000)); }
  // Appends `count` entries in one job, which is quicker than one job each.
  void fill(int count) {
    run(db::write(db, [count, c = &clock](db::Connection& conn) {
      db::in_transaction(conn, [&] {
        for (int i = 0; i < count; ++i) append(conn, kSignOut, "seat-1", std::nullopt, *c);
      });
    }));
  }
  void exec(std::string sql) {
    run(db::write(db, [sql = std::move(sql)](db::Connection& conn) { conn.exec(sql); }));
  }
  std::int64_t acked_above(std::int64_t seq) {
    return run(db::read(db, [seq](db::Connection& conn) {
      auto s = conn.prepare("SELECT count(*) FROM UsageLog WHERE acked = 1 AND seq > ?1");
      s.bind(1, seq);
      s.step();
      return s.int64(0);
    }));
  }
};

// Works only on rows that start at the beginning of the log: the first must have number 1 and an
// empty previous hash. A read made after entry 1 was acknowledged would fail here.
void expect_chain(const std::vector<UsageRow>& rows) {
  std::string prev;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UsageRow& r = rows[i];
    EXPECT_EQ(r.seq, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(r.prev_hash, prev);
    EXPECT_EQ(r.hash, entry_hash(r.seq, r.at, r.kind, r.seat_id, r.data, r.prev_hash));
    prev = r.hash;
  }
}

TEST_F(UsageLog, FirstAndSecondEntriesChain) {
  const UsageRow first = log(std::string(kPinLocked));
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.at, "2027-01-15T08:00:00.123Z");
  EXPECT_EQ(first.prev_hash, "");
  // sha256 of "1|2027-01-15T08:00:00.123Z|pin_locked|||", worked out independently.
  EXPECT_EQ(first.hash, "6f6f884ed3c9799c30ae9a5ffbf1fc8e93471e8a239c3f6ebbaf97d4f129bb81");

  clock.advance(1500ms);
  const UsageRow second = log(std::string(kSignIn), "seat-7", sign_in_data(false, "Firefox"));
  EXPECT_EQ(second.seq, 2);
  EXPECT_EQ(second.at, "2027-01-15T08:00:01.623Z");
  EXPECT_EQ(second.prev_hash, first.hash);
  // Fields are joined with bars and the previous hash comes last. Absent fields are left empty,
  // which is why the text of the first entry ends in three bars.
  EXPECT_EQ(second.hash,
            crypto::sha256_hex(std::string_view(
                "2|2027-01-15T08:00:01.623Z|sign_in|seat-7|{\"forced\":false,\"machine\":"
                "\"Firefox\"}|" +
                first.hash)));

  EXPECT_EQ(all(), (std::vector<UsageRow>{first, second}));
  // The hash text shows an absent seat or data as nothing, so the columns are read directly to
  // show that they hold NULL and that a new entry starts unacknowledged.
  const auto nulls = run(db::read(db, [](db::Connection& conn) {
    auto s = conn.prepare(
        "SELECT seatId IS NULL AND data IS NULL, acked FROM UsageLog "
        "WHERE seq = 1");
    s.step();
    return std::pair(s.int64(0), s.int64(1));
  }));
  EXPECT_EQ(nulls, (std::pair<std::int64_t, std::int64_t>(1, 0)));
}

// Awaiting each append keeps one entry per task in flight. The store, clock and counter are held
// by reference, so the caller must wait for the tasks before these go away.
asio::awaitable<void> log_many(const db::Db& store, const util::Clock& time, int task, int count,
                               std::atomic<int>& finished) {
  for (int i = 0; i < count; ++i) {
    co_await log_event(store, std::string(kSeatAssigned), "seat-" + std::to_string(task),
                       seat_assigned_data(std::nullopt), time);
  }
  ++finished;
}

TEST_F(UsageLog, ConcurrentAppendsGetConsecutiveNumbersAndAnUnbrokenChain) {
  constexpr int kTasks = 8;
  constexpr int kEach = 25;
  std::atomic<int> finished{0};
  for (int t = 0; t < kTasks; ++t) runtime.spawn(log_many(db, clock, t, kEach, finished));
  ASSERT_TRUE(testing::wait_for([&] { return finished.load() == kTasks; }));
  const auto rows = all();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTasks * kEach));
  // The tasks may interleave in any order. Two appends that read the same last entry would show
  // here as a repeated number or a wrong previous hash.
  expect_chain(rows);
}

TEST_F(UsageLog, DataTextsAreCompactWithKeysAscending) {
  struct Case {
    std::string built;
    std::string expected;
  };
  // The exact text matters because it is part of what is hashed: another key order or an added
  // space would give another hash. Absent values become null, while an empty subject list stays a
  // list.
  const Case cases[] = {
      {sign_in_data(true, "Chrome at 10.0.0.2"),
       R"({"forced":true,"machine":"Chrome at 10.0.0.2"})"},
      {session_start_data(std::nullopt, "jamb", "s-1", {"English", "Physics"}, std::nullopt),
       R"({"competition":null,"exam":"jamb","session":"s-1",)"
       R"("subjects":["English","Physics"],"year":null})"},
      {session_start_data("c-9", "waec", "s-2", {}, "2019"),
       R"({"competition":"c-9","exam":"waec","session":"s-2","subjects":[],"year":"2019"})"},
      {session_submit_data(40, "s-1", 31), R"({"outOf":40,"session":"s-1","total":31})"},
      {seat_assigned_data(std::nullopt), R"({"username":null})"},
      {seat_assigned_data("ọlá \"o\""), R"({"username":"ọlá \"o\""})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST_F(UsageLog, UnackedGivesTheLowestNumbersInOrderUpToTheLimit) {
  fill(2500);
  EXPECT_EQ(run(count_unacked(db)), 2500);
  const auto rows = run(unacked(db, 2000));
  ASSERT_EQ(rows.size(), 2000u);
  expect_chain(rows);
}

TEST_F(UsageLog, AckMarksOnlyUnackedEntriesUpToTheNumber) {
  fill(8);
  struct Case {
    std::int64_t up_to;
    std::int64_t changed;
    std::int64_t waiting;
  };
  // The cases share one log of 8 entries, so their order matters. Acknowledging up to 3 changes 3
  // and leaves 5; up to 5 then changes only entries 4 and 5; repeating 5, or giving 0, changes
  // nothing.
  const Case cases[] = {{3, 3, 5}, {5, 2, 3}, {5, 0, 3}, {0, 0, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(ack(db, c.up_to)), c.changed) << c.up_to;
    EXPECT_EQ(run(count_unacked(db)), c.waiting) << c.up_to;
  }
  EXPECT_EQ(acked_above(5), 0);
  EXPECT_EQ(run(unacked(db, 10)).front().seq, 6);
}

TEST_F(UsageLog, NumberingRestartsAfterTheTableIsEmptied) {
  fill(3);
  exec("DELETE FROM UsageLog");
  const UsageRow row = log(std::string(kCentreActivated));
  // Number and previous hash come from the rows still in the table, not from a counter that
  // outlives them.
  EXPECT_EQ(row.seq, 1);
  EXPECT_EQ(row.prev_hash, "");
}

TEST_F(UsageLog, UnreadableTailRefusesTheAppendAndFailsTheUploadRead) {
  fill(2);
  // A blob in place of the hash text makes the last entry unreadable. The next append needs that
  // hash, so it must fail rather than start from a wrong value.
  exec("UPDATE UsageLog SET hash = x'05' WHERE seq = 2");
  EXPECT_THROW(log(std::string(kPinReset)), db::SqliteError);
  EXPECT_EQ(run(count_unacked(db)), 2);
  try {
    all();
    FAIL();
  } catch (const db::SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_MISMATCH);
  }
}

TEST_F(UsageLog, SerializedEntriesKeepDataAsText) {
  const UsageRow a = log(std::string(kAdminPinLocked));
  const UsageRow b = log(std::string(kSessionSubmit), "seat-2", session_submit_data(2, "s", 1));
  // The data goes out as a quoted string, not as a nested object, so the receiver gets the very
  // characters that were hashed.
  EXPECT_EQ(
      serialize_entry({a, b}),
      R"([{"seq":1,"at":"2027-01-15T08:00:00.123Z","kind":"admin_pin_locked","seatId":null,)"
      R"("data":null,"prevHash":"","hash":")" +
          a.hash +
          R"("},)"
          R"({"seq":2,"at":"2027-01-15T08:00:00.123Z","kind":"session_submit","seatId":"seat-2",)"
          R"("data":"{\"outOf\":2,\"session\":\"s\",\"total\":1}","prevHash":")" +
          a.hash + R"(","hash":")" + b.hash + R"("}])");
}

}  // namespace
}  // namespace zelto::usage
