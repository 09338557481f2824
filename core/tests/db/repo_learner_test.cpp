// What the learner guard reads in one snapshot, against the separate reads it stands for.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cannot_run.h"
#include "db/repo.h"
#include "db/repo_fixture.h"
#include "db/repo_internal.h"
#include "platform/command.h"

namespace zelto::repo {
namespace {

using testing::RepoTest;

using Seen = std::set<std::pair<std::string, std::string>>;

class LearnerFactsTest : public RepoTest {
 protected:
  // Reads seat a's facts and the centre settings many times, so that every read connection has
  // kept them, and returns the (mode, username) pairs seen.
  Seen read_many() {
    // A set, so 30 equal reads leave one pair. If a single read connection still served an old
    // value, a second pair would appear and the comparison in the test would fail.
    Seen seen;
    for (int i = 0; i < 30; ++i) {
      const auto facts = *run(learner_facts(db, "a", "learn"));
      const auto settings = run(centre_settings(db));
      // The centre settings come by two routes, inside the learner facts and on their own. Both
      // must agree in each round, whichever connection answers.
      EXPECT_EQ(settings, facts.centre);
      // Dereferences the seat, so seat a must exist before read_many() is called. A missing mode
      // or username is recorded as an empty string.
      seen.emplace(facts.centre.mode.value_or(""), facts.seat->username.value_or(""));
    }
    return seen;
  }
};

TEST_F(LearnerFactsTest, AreTheSeparateReadsOfTheSeat) {
  exec(R"sql(
    INSERT INTO Setting (key, value) VALUES ('mode', 'centre'), ('setupDone', '1');
    INSERT INTO Seat (id, number, username, updatedAt) VALUES
      ('a', 1, 'ada', 'x'), ('b', 2, 'bola', 'x'), ('c', 3, NULL, 'x');
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                         durationSec, timeUsedSec, status) VALUES
      ('1', 'learn', 'a', '{}', '[]', '2027-01-01T10:00:00.000Z', 60, 60, 'submitted'),
      ('2', 'learn', 'a', '{}', '[]', '2027-01-02T10:00:00.000Z', 3600, 12.5, 'in_progress'),
      ('3', 'learn', 'a', '{}', '[]', '2027-01-03T10:00:00.000Z', 7200, 30, 'in_progress'),
      ('4', 'me', 'b', '{}', '[]', '2027-01-04T10:00:00.000Z', 60, 0, 'in_progress'),
      ('5', 'learn', 'b', '{}', '[]', '2027-01-05T10:00:00.000Z', 60, 60, 'auto_submitted');
  )sql");
  // a: finished and two open (the later counts); b: open on another surface only; c: no sessions;
  // d: no seat.
  for (const std::string seat : {"a", "b", "c", "d"}) {
    // Facts are returned even for "d", which has no seat row: the outer result holds a value and
    // the seat inside it is empty, just as get_seat gives nothing.
    const auto facts = *run(learner_facts(db, seat, "learn"));
    EXPECT_EQ(facts.centre.mode, run(get_setting(db, "mode")));
    EXPECT_EQ(facts.centre.setup_done, run(get_setting(db, "setupDone")));
    EXPECT_EQ(facts.seat, run(get_seat(db, seat))) << seat;
    EXPECT_EQ(facts.practice, run(seat_practice(db, seat))) << seat;
    const auto open = run(find_open_session(db, "learn", seat));
    // Fatal on purpose: the block below dereferences both sides, which is valid only when they
    // agree that a session is open.
    ASSERT_EQ(facts.open_session.has_value(), open.has_value()) << seat;
    if (open) {
      EXPECT_EQ(*facts.open_session,
                (OpenSessionClock{open->id, open->duration_sec, open->time_used_sec}));
    }
  }
  // The loop compares two reads with each other, and both could be wrong in the same way. These
  // two lines fix the answer itself: session 3, started a day after session 2, is the open one.
  EXPECT_EQ(run(learner_facts(db, "a", "learn"))->open_session, (OpenSessionClock{"3", 7200, 30}));
  EXPECT_EQ(run(centre_settings(db)), (CentreSettings{"centre", "1"}));

  // A seat's open exam is found through its index, however long the history.
  const auto lines = plan(std::string(detail::kOpenSessionClockSql));
  // A single detail line means a single index search. A separate sort, for instance to find the
  // latest start, would add a line of its own.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("USING INDEX Session_seat_status"), std::string::npos) << lines[0];
}

TEST_F(LearnerFactsTest, SeeAChangeOfAnotherConnectionOrProcessAtOnce) {
  exec(R"sql(
    INSERT INTO Setting (key, value) VALUES ('mode', 'centre'), ('setupDone', '1');
    INSERT INTO Seat (id, number, username, updatedAt) VALUES ('a', 1, 'ada', 'x');
  )sql");
  // Fills the kept reads before anything changes. Without this round the later ones could pass
  // simply because nothing had been kept yet.
  EXPECT_EQ(read_many(), (Seen{{"centre", "ada"}}));
  {
    // A connection of its own, outside the store's readers and writer, so nothing inside the store
    // is told of the change. It closes at the end of the block, before the next reads.
    auto other = db::Connection::open(db.path);
    other.exec("UPDATE Setting SET value = 'personal' WHERE key = 'mode'");
  }
  EXPECT_EQ(read_many(), (Seen{{"personal", "ada"}}));
  // This change goes through the store's own writer, the ordinary route, and must be seen just as
  // soon as the foreign ones.
  exec("UPDATE Seat SET username = 'bola' WHERE id = 'a'");
  EXPECT_EQ(read_many(), (Seen{{"personal", "bola"}}));

  // Runs the update in a separate process, where no memory is shared with the readers. The change
  // can be noticed only through the database files.
  const std::vector<std::string> tool{"sqlite3", db.path,
                                      "UPDATE Seat SET username = 'chidi' WHERE id = 'a'"};
  const auto other_process = platform::run_command(tool);
  if (!other_process) ZELTO_CANNOT_RUN("the sqlite3 tool is not installed");
  // Checks that the update itself worked, so that a failure of the tool is not taken for a stale
  // read below.
  ASSERT_EQ(other_process->exit_code, 0);
  EXPECT_EQ(read_many(), (Seen{{"personal", "chidi"}}));
}

TEST(KeptReads, StartOverWhenTheStoreChangesOrTheyAreFull) {
  db::KeptReads kept;
  // The first argument stands for the state of the store. The same number again leaves the entries
  // in place, and a different one, 8 after 7, drops them.
  kept.revalidate(7, std::nullopt);
  kept.keep(std::string("a"), 1);
  EXPECT_EQ(*kept.find<int>("a"), 1);
  EXPECT_EQ(kept.find<std::string>("a"), nullptr);  // another type is no hit
  kept.revalidate(7, std::nullopt);
  EXPECT_NE(kept.find<int>("a"), nullptr);
  kept.revalidate(8, std::nullopt);
  EXPECT_EQ(kept.find<int>("a"), nullptr);
  // Fills the kept reads up to their limit, starting from none because the 8 above dropped "a".
  // One more entry then goes past the limit: "0" is gone, while the entry that caused the overflow
  // is kept.
  for (std::size_t i = 0; i < db::KeptReads::kLimit; ++i) kept.keep(std::to_string(i), 0);
  kept.keep(std::string("last"), 2);
  EXPECT_EQ(kept.find<int>("0"), nullptr);
  EXPECT_EQ(*kept.find<int>("last"), 2);
}

TEST(KeptReads, AreCurrentOnlyWhileTheHeaderReadBeforeTheirCheckStands) {
  db::KeptReads kept;
  // The two headers differ in their last field alone, which is enough for the kept reads to stop
  // being current.
  const db::WalHeader header{1, 0, 5};
  const db::WalHeader next{1, 0, 6};
  EXPECT_FALSE(kept.current(header));  // never checked
  kept.revalidate(7, header);
  EXPECT_TRUE(kept.current(header));
  EXPECT_FALSE(kept.current(next));
  EXPECT_FALSE(kept.current(std::nullopt));  // a header being written
  // A check made without a readable header leaves nothing to compare with. The earlier header no
  // longer counts, and an absent header does not match an absent one, so the next read has to
  // check again.
  kept.revalidate(7, std::nullopt);          // checked while one was
  EXPECT_FALSE(kept.current(header));
  EXPECT_FALSE(kept.current(std::nullopt));
}

}  // namespace
}  // namespace zelto::repo
