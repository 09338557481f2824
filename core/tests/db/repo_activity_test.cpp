// Activity lines against a real migrated store: stamping, trimming to the newest lines, order,
// and the quiet form that callers use.

#include <gtest/gtest.h>

#include <chrono>

#include "db/repo.h"
#include "db/store_fixture.h"
#include "util/clock.h"
#include "util/log.h"

namespace zelto::repo {
namespace {

using namespace std::chrono_literals;
using testing::StoreTest;

class Activity : public StoreTest {
 protected:
  util::ManualClock clock;

  void add(int n) {
    run(add_activity(db, "line " + std::to_string(n), clock));
    clock.advance(1ms);
  }
  std::pair<std::int64_t, std::int64_t> count_and_max_id() {
    return run(db::read(db, [](db::Connection& conn) {
      auto s = conn.prepare("SELECT count(*), max(id) FROM Activity");
      s.step();
      return std::pair(s.int64(0), s.int64(1));
    }));
  }
};

TEST_F(Activity, RecentLinesComeNewestFirstWithTheirStamps) {
  for (int n = 1; n <= 5; ++n) add(n);
  const auto rows = run(recent_activity(db, 30));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front(), (ActivityRow{"2027-01-15T08:00:00.004Z", "line 5"}));
  EXPECT_EQ(rows.back(), (ActivityRow{"2027-01-15T08:00:00.000Z", "line 1"}));
  EXPECT_EQ(run(recent_activity(db, 2)).back().text, "line 4");
}

TEST_F(Activity, TableKeepsTheNewestLinesAndIdsKeepGrowing) {
  for (int n = 1; n <= kActivityKept + 1; ++n) add(n);
  EXPECT_EQ(count_and_max_id(), (std::pair<std::int64_t, std::int64_t>(kActivityKept, 201)));
  const auto rows = run(recent_activity(db, 1000));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kActivityKept));
  EXPECT_EQ(rows.front().text, "line 201");
  EXPECT_EQ(rows.back().text, "line 2");

  // A second overflow drops one more line, the oldest one left, and the id goes on to 202 although
  // the low ids are free again.
  add(202);
  EXPECT_EQ(count_and_max_id(), (std::pair<std::int64_t, std::int64_t>(kActivityKept, 202)));
  EXPECT_EQ(run(recent_activity(db, 1000)).back().text, "line 3");
}

TEST_F(Activity, QuietFormLogsAFailureInsteadOfThrowing) {
  auto channel = util::make_channel<db::WriterJobBox>(db::kWriterQueueCapacity);
  // Has the real path and readers, but sends its writes to a queue whose receiving end is
  // destroyed on the next line, so no write job can be carried out.
  db::Db closed{db.path, channel.first, db.readers, db.blocking};
  { auto gone = std::move(channel.second); }
  const log::CaptureSink capture;
  EXPECT_THROW(run(add_activity(closed, "lost", clock)), Error);
  EXPECT_NO_THROW(run(note_activity(closed, "lost", clock)));
  EXPECT_EQ(capture.lines().back(),
            "WARN zelto_core::db: activity line not written: writer task is gone");
  // The clock was not advanced in this test, hence the .000Z stamp. Finding this row alone also
  // shows that neither "lost" line reached the store.
  run(note_activity(db, "kept", clock));
  EXPECT_EQ(run(recent_activity(db, 30)),
            (std::vector<ActivityRow>{{"2027-01-15T08:00:00.000Z", "kept"}}));
}

}  // namespace
}  // namespace zelto::repo
