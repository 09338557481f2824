// The timekeeper's reads and writes of many sessions at once.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db/repo.h"
#include "db/repo_fixture.h"

namespace zelto::repo {
namespace {

using testing::RepoTest;

// Checks session_clocks and save_times_used against a migrated store holding four Session rows:
// two running, one finished and one whose duration cannot be read. SetUp writes them by direct
// SQL, and time_used reads a saved time back through get_session, so the batch write is checked by
// a separate single read. Failures come from refuse, whose triggers make the update of a chosen
// row abort. The bounded-job test adds its own rows on top of these.
class SessionClocksTest : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // SQLite keeps 'soon' as text even in a numeric column, so 'bad' is a row that exists but
    // cannot be mapped.
    exec(R"sql(
      INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                           durationSec, timeUsedSec, status) VALUES
        ('open', 'learn', 'a', '{}', '[]', '2027-01-01T10:00:00.000Z', 3600, 1, 'in_progress'),
        ('done', 'learn', 'a', '{}', '[]', '2027-01-01T09:00:00.000Z', 60, 60, 'submitted'),
        ('bad', 'learn', 'b', '{}', '[]', '2027-01-01T10:00:00.000Z', 'soon', 1, 'in_progress'),
        ('next', 'learn', 'c', '{}', '[]', '2027-01-01T10:00:00.000Z', 1800, 2, 'in_progress');
    )sql");
  }
  double time_used(const std::string& id) { return run(get_session(db, id))->time_used_sec; }
};

TEST_F(SessionClocksTest, ReadInTheOrderAskedWithMissingAndUnreadableRows) {
  // The ids follow neither insertion nor id order, so a result that came back in the table's own
  // order would fail.
  const auto reads = run(session_clocks(db, {"next", "gone", "bad", "done", "open"}));
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[0], SessionClockRead(SessionClock{"in_progress", 1800}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(reads[1]));
  // An unreadable row puts a message in its own slot instead of throwing, so the sessions asked
  // for beside it still get their clocks.
  ASSERT_TRUE(std::holds_alternative<std::string>(reads[2]));
  EXPECT_FALSE(std::get<std::string>(reads[2]).empty());
  EXPECT_EQ(reads[3], SessionClockRead(SessionClock{"submitted", 60}));
  EXPECT_EQ(reads[4], SessionClockRead(SessionClock{"in_progress", 3600}));
  EXPECT_TRUE(run(session_clocks(db, {})).empty());
}

TEST_F(SessionClocksTest, TimesAreSavedTogetherOrNotAtAll) {
  // 'gone' has no row, yet the call succeeds and the other times are saved.
  run(save_times_used(db, {{"open", 30.5}, {"done", 99}, {"next", 40}, {"gone", 1}}));
  EXPECT_EQ(time_used("open"), 30.5);
  EXPECT_EQ(time_used("done"), 60);  // a finished session keeps its time
  EXPECT_EQ(time_used("next"), 40);

  refuse("Session", "NEW.id = 'next'");
  EXPECT_THROW(run(save_times_used(db, {{"open", 50}, {"next", 50}})), std::exception);
  EXPECT_EQ(time_used("open"), 30.5);
  EXPECT_EQ(time_used("next"), 40);
}

// A school's times go to the writer a bounded job at a time, so answers queued meanwhile wait for
// one job only; a job that fails stops the rest.
TEST_F(SessionClocksTest, ManyTimesGoInBoundedJobsUntilOneFails) {
  // Two full jobs and one row over, so the third job holds a single time.
  const std::size_t count = 2 * kTimesPerJob + 1;
  auto id = [](std::size_t i) { return fmt::format("x-{:04}", i); };
  exec(fmt::format(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {})
    INSERT INTO Session (id, surface, seatId, configJson, questionIdsJson, startedAt,
                         durationSec, timeUsedSec, status)
      SELECT printf('x-%04d', i), 'learn', 'a', '{{}}', '[]', '2027-01-01T10:00:00.000Z', 3600, 0,
             'in_progress' FROM n;
  )sql",
                   count - 1));
  auto all = [&](double seconds) {
    std::vector<std::pair<std::string, double>> times;
    for (std::size_t i = 0; i < count; ++i) times.emplace_back(id(i), seconds);
    return times;
  };
  run(save_times_used(db, all(7)));
  // These are the first rows of the three jobs; count - 1 equals 2 * kTimesPerJob.
  for (std::size_t i : {std::size_t{0}, kTimesPerJob, count - 1}) EXPECT_EQ(time_used(id(i)), 7);

  // The second job fails: the first stands, the second is rolled back, the third never goes.
  refuse("Session", fmt::format("NEW.id = '{}'", id(kTimesPerJob + kTimesPerJob / 2)));
  EXPECT_THROW(run(save_times_used(db, all(9))), std::exception);
  EXPECT_EQ(time_used(id(kTimesPerJob - 1)), 9);
  EXPECT_EQ(time_used(id(kTimesPerJob)), 7);
  EXPECT_EQ(time_used(id(count - 1)), 7);
}

}  // namespace
}  // namespace zelto::repo
