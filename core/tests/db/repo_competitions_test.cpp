/*
 * Checks how competitions and remote exams are stored and read back, by calling the repository
 * functions on a migrated store and comparing the results with literal rows or direct SQL counts.
 * Competitions are inserted one at a time, and their status decides whether they can be deleted.
 * Remote exams go in as batches that share one stamp from a manual clock and succeed or fail as a
 * whole. Raw SQL and refusing triggers from the fixture produce the damaged rows and failed writes
 * that the repository would not produce by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/repo.h"
#include "db/repo_fixture.h"
#include "util/clock.h"
#include "util/time.h"

namespace zelto::repo {
namespace {

using testing::RepoTest;

class Competitions : public RepoTest {
 protected:
  // The stored JSON is built from the id, so a test can tell from the JSON alone which row came
  // back.
  void insert(const std::string& id, const std::string& status, const std::string& created_at) {
    run(insert_competition(db, id, status, created_at, R"({"id":")" + id + R"("})", R"(["q1"])"));
  }
};

TEST_F(Competitions, ListIsNewestFirstAndLookupsOfUnknownIdsAreAbsent) {
  EXPECT_TRUE(run(list_competitions(db)).empty());
  // Insertion order, id order and date order all differ: by date the rows are c2, c3, c1, so
  // neither ids nor insertion can give the expected list.
  insert("c1", "ready", "2026-01-01T10:00:00.000Z");
  insert("c2", "open", "2026-01-03T10:00:00.000Z");
  insert("c3", "ended", "2026-01-02T10:00:00.000Z");
  const auto all = run(list_competitions(db));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].json, R"({"id":"c2"})");
  EXPECT_EQ(all[1].json, R"({"id":"c3"})");
  EXPECT_EQ(all[2].json, R"({"id":"c1"})");
  EXPECT_EQ(run(get_competition(db, "c1")), (CompetitionRow{R"({"id":"c1"})", R"(["q1"])"}));
  EXPECT_EQ(run(get_competition(db, "c9")), std::nullopt);
  // An id that is already taken is an error, not an overwrite, even with a later creation time.
  EXPECT_THROW(insert("c1", "ready", "2026-01-04T10:00:00.000Z"), db::SqliteError);
}

TEST_F(Competitions, StatusUpdateReportsWhetherARowChanged) {
  insert("c1", "ready", "2026-01-01T10:00:00.000Z");
  EXPECT_TRUE(run(save_competition_status(db, "c1", "open", R"({"status":"open"})")));
  EXPECT_EQ(run(get_competition(db, "c1"))->json, R"({"status":"open"})");
  EXPECT_EQ(count("SELECT count(*) FROM Competition WHERE status = 'open'"), 1);
  // An unknown id gives false and no exception, so a caller has to look at the result to notice
  // that nothing was saved.
  EXPECT_FALSE(run(save_competition_status(db, "c9", "open", "{}")));
}

TEST_F(Competitions, OnlyReadyCompetitionsAreDeleted) {
  insert("ready", "ready", "2026-01-01T10:00:00.000Z");
  insert("open", "open", "2026-01-01T10:00:00.000Z");
  insert("ended", "ended", "2026-01-01T10:00:00.000Z");
  // The cases run in order on the same rows: "ready" is deleted by the fourth and is gone for the
  // fifth, which therefore reports 0. The open and ended rows remain, which makes the final count
  // 2.
  const struct {
    const char* id;
    std::int64_t deleted;
  } cases[] = {{"open", 0}, {"ended", 0}, {"unknown", 0}, {"ready", 1}, {"ready", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(run(delete_competition(db, c.id)), c.deleted);
  }
  EXPECT_EQ(count("SELECT count(*) FROM Competition"), 2);
}

TEST_F(Competitions, ColumnsOfAnotherStorageClassFailTheRead) {
  insert("c1", "ready", "2026-01-01T10:00:00.000Z");
  insert("c2", "ready", "2026-01-02T10:00:00.000Z");
  // Puts a blob where text is expected. SQLite accepts it, so the refusal has to come from the
  // read. The list fails as a whole because of this one row, while a lookup of c2 never meets it.
  exec("UPDATE Competition SET questionIdsJson = X'5B5D' WHERE id = 'c1'");
  EXPECT_THROW(run(list_competitions(db)), db::SqliteError);
  EXPECT_THROW(run(get_competition(db, "c1")), db::SqliteError);
  EXPECT_NO_THROW(run(get_competition(db, "c2")));
}

RemoteExamRow remote(std::string id, std::string at, std::string json) {
  RemoteExamRow row;
  row.id = std::move(id);
  row.at = std::move(at);
  row.json = std::move(json);
  return row;
}

class RemoteExams : public RepoTest {
 protected:
  util::ManualClock clock;
  void store(std::vector<RemoteExamRow> rows) {
    run(store_remote_exams(db, std::move(rows), clock));
  }
  // Reads the stamp with direct SQL, because the tests get just the JSON from the repository's
  // reads. The id must exist: the result of step() is not checked.
  std::string updated_at(const std::string& id) {
    return run(db::read(db, [id](db::Connection& c) {
      auto s = c.prepare("SELECT updatedAt FROM RemoteExam WHERE id = ?1");
      s.bind(1, id);
      s.step();
      return s.text(0);
    }));
  }
};

TEST_F(RemoteExams, BatchUpsertsKeepOneRowPerIdStampedWithTheBatchTime) {
  // r2 appears twice in one batch. The later entry wins, and the repeat is no error.
  store({remote("r1", "2026-01-01T10:00:00Z", "one"), remote("r2", "2026-01-02T10:00:00Z", "two"),
         remote("r2", "2026-01-03T10:00:00Z", "two-later")});
  const std::string first = util::row_stamp(clock.now());
  EXPECT_EQ(run(get_remote_exam(db, "r2")), "two-later");
  EXPECT_EQ(updated_at("r2"), first);

  // Moving the clock separates the two batch times, so r1 must show the new stamp while r2, absent
  // from the second batch, keeps the first.
  clock.advance(std::chrono::minutes(5));
  store({remote("r1", "2026-01-05T10:00:00Z", "one-again")});
  EXPECT_EQ(run(get_remote_exam(db, "r1")), "one-again");
  EXPECT_EQ(updated_at("r1"), util::row_stamp(clock.now()));
  EXPECT_EQ(updated_at("r2"), first);
  // The order follows `at`: r1 now has 5 January and r2 has 3 January, so r1 comes first.
  EXPECT_EQ(run(recent_remote_exams(db, 10)), (std::vector<std::string>{"one-again", "two-later"}));

  store({});
  EXPECT_EQ(count("SELECT count(*) FROM RemoteExam"), 2);
  EXPECT_EQ(run(get_remote_exam(db, "r9")), std::nullopt);
}

TEST_F(RemoteExams, AFailingRowKeepsNothingOfItsBatch) {
  store({remote("r0", "2026-01-01T00:00:00Z", "zero")});
  // The refused row is third of four. The rows around it, and the change to r0 that was stored
  // before, must all be missing afterwards, leaving "zero" as it was.
  refuse("RemoteExam", "NEW.id = 'bad'");
  EXPECT_THROW(store({remote("r1", "2026-01-01T01:00:00Z", "one"),
                      remote("r0", "2026-01-01T02:00:00Z", "zero-changed"),
                      remote("bad", "2026-01-01T03:00:00Z", "bad"),
                      remote("r4", "2026-01-01T04:00:00Z", "four")}),
               db::SqliteError);
  EXPECT_EQ(run(recent_remote_exams(db, 10)), std::vector<std::string>{"zero"});
}

TEST_F(RemoteExams, RecentGivesTheGreatestAtUpToTheLimit) {
  std::vector<RemoteExamRow> rows;
  // 97 and 250 share no factor, so n takes each value from 0 to 249 once, in a scattered order: 0,
  // 97, 194, 41 and so on.
  for (int i = 0; i < 250; ++i) {
    // Stored out of order, so the order comes from the statement.
    const int n = (i * 97) % 250;
    char at[32];
    // Turns n into minutes and seconds, so a greater n is a later time: 249 becomes 00:04:09 and
    // 50 becomes 00:00:50.
    std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02dZ", n / 60, n % 60);
    rows.push_back(remote("r" + std::to_string(n), at, std::to_string(n)));
  }
  store(rows);
  // With 250 rows and a limit of 200, the newest is 249 and the last one within the limit is 249 -
  // 199 = 50.
  const auto recent = run(recent_remote_exams(db, 200));
  ASSERT_EQ(recent.size(), 200u);
  EXPECT_EQ(recent.front(), "249");
  EXPECT_EQ(recent.back(), "50");
}

}  // namespace
}  // namespace zelto::repo
