/*
 * Checks the background sweep over running exams and the schedule of its ticks. A sweep stores the
 * elapsed time of each running session, submits those that have reached their duration, and drops
 * timers without a running session and sign-ins that went quiet. Most tests start sessions, move
 * the clock, call the sweep directly and then compare rows, live state and log lines. The last one
 * runs the real task instead.
 */
#include "timekeeper.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "db/refusing_vfs.h"
#include "exam/engine_fixture.h"
#include "state.h"
#include "util/log.h"

namespace zelto::timekeeper {
namespace {

using namespace std::chrono_literals;

TEST(Schedule, FirstTickAtOnceMissedTicksSkipped) {
  const util::MonoTime start{100s};
  Schedule schedule(start, kPeriod);
  EXPECT_EQ(schedule.next(), start);
  schedule.tick(start);  // the tick at 0 s
  EXPECT_EQ(schedule.next(), start + 5s);
  // The ticks due at 5 and 10 seconds become a single one. The next is at 15, a multiple of the
  // period, and not at 12 + 5 = 17.
  schedule.tick(start + 12s);               // its sweep took 12 s: the due tick fires at once...
  EXPECT_EQ(schedule.next(), start + 15s);  // ...and the next falls on the schedule
  schedule.tick(start + 15s + 1ms);         // slightly late stays on the schedule
  EXPECT_EQ(schedule.next(), start + 20s);
}

class SweepTest : public exam::testing::EngineTest {
 protected:
  log::CaptureSink logs;

  void SetUp() override { store_jamb("Biology", 3, "b"); }

  void sweep_now() { run(sweep(app)); }

  // Keeps only the timekeeper's own messages, so logging by other parts of the engine cannot upset
  // the exact comparisons.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : logs.records()) {
      if (r.target == log::target::kTimekeeper) out.push_back(r.message);
    }
    return out;
  }

  state::LiveSignIn seen(std::chrono::seconds ago) {
    return state::LiveSignIn{"A", "u", "U", "m", clock.now() - ago, clock.now() - ago};
  }
};

TEST_F(SweepTest, StoresTimeUsedAndSubmitsWhenTheDurationIsReached) {
  auto running = start_learner("A").id;
  auto ending = start_learner("B").id;
  exec("UPDATE Session SET durationSec = 60 WHERE id = '" + ending + "'");
  advance(30s);
  sweep_now();
  EXPECT_EQ(row(running).time_used_sec, 30);
  EXPECT_EQ(row(ending).time_used_sec, 30);

  advance(30s);  // exactly the duration
  sweep_now();
  EXPECT_EQ(row(running).time_used_sec, 60);
  EXPECT_EQ(row(ending).status, "auto_submitted");
  EXPECT_EQ(row(ending).time_used_sec, 60);
  EXPECT_EQ(events().back().kind, "session_auto_submit");
  // -1 is the fallback for a missing timer: the submission removed it, so later sweeps do not meet
  // this exam again.
  EXPECT_EQ(state::timer_elapsed(app.live, ending, -1), -1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"time up for " + ending + "; submitting"}));
}

TEST_F(SweepTest, TimersOfDeletedOrFinishedSessionsAreDropped) {
  auto finished = start_learner("A").id;
  run(exam::submit_session(app, finished, false));
  const auto stored = row(finished);
  state::start_timer(app.live, finished, 5);  // an answer raced the submission
  state::start_timer(app.live, "deleted", 5);
  sweep_now();
  EXPECT_TRUE(state::all_timers(app.live).empty());
  // The whole row is compared. The late timer stands at 5 seconds, and storing that would alter
  // the time used of a finished exam.
  EXPECT_EQ(row(finished), stored);
  EXPECT_TRUE(lines().empty());
}

// The limit is inclusive: 600 quiet seconds end a sign-in, 599 do not.
TEST_F(SweepTest, SignInsQuietForSixHundredSecondsEnd) {
  state::put_sign_in(app.live, "old", seen(600s));
  state::put_sign_in(app.live, "recent", seen(599s));
  sweep_now();
  auto left = state::all_sign_ins(app.live);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].first, "recent");
}

TEST_F(SweepTest, ARowThatDoesNotReadIsLoggedAndSkipped) {
  auto broken = start_learner("A").id;
  auto fine = start_learner("B").id;
  // SQLite accepts text in an integer column unless the table is strict, so this update succeeds
  // and the trouble comes when the row is read. The sweep must still go on to the other session
  // and the sign-ins.
  exec("UPDATE Session SET durationSec = 'soon' WHERE id = '" + broken + "'");
  state::put_sign_in(app.live, "old", seen(601s));
  advance(20s);
  sweep_now();
  EXPECT_EQ(row(fine).time_used_sec, 20);
  EXPECT_TRUE(state::all_sign_ins(app.live).empty());
  EXPECT_EQ(state::timer_elapsed(app.live, broken, -1), 20);  // kept for the next tick
  auto logged = lines();
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the line depends on the reader's error.
  EXPECT_EQ(logged[0].rfind("timekeeper: ", 0), 0u) << logged[0];
}

// The disk comes first among the bases so that it is built before the engine fixture and destroyed
// after it.
class RefusedSweepTest : protected zelto::testing::RefusingDiskFirst, public SweepTest {};

TEST_F(RefusedSweepTest, ATimeUpTheStoreRefusedEndsTheExamAtItsTimeOnceWritesGoThrough) {
  auto id = start_learner("A").id;
  exec("UPDATE Session SET durationSec = 60 WHERE id = '" + id + "'");
  advance(61s);
  disk.refuse(true);
  sweep_now();
  advance(5s);
  sweep_now();
  EXPECT_EQ(row(id).status, "in_progress");
  // The clock runs on: a phone that opens the exam now finds its time up, not given back.
  EXPECT_EQ(state::timer_elapsed(app.live, id, -1), 66);

  disk.refuse(false);
  advance(5s);
  sweep_now();
  advance(5s);
  sweep_now();
  const auto ended = row(id);
  EXPECT_EQ(ended.status, "auto_submitted");
  // 71 seconds are on the clock when the write goes through. That is under the submission cap of
  // 60 + 60 = 120, yet 60 is stored, so the delay caused by the disk is not charged to the
  // learner.
  EXPECT_EQ(ended.time_used_sec, 60);
  EXPECT_EQ(state::timer_elapsed(app.live, id, -1), -1);
  std::vector<std::string> kinds;
  for (const auto& e : events()) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"session_start", "session_auto_submit"}));
  std::size_t finished = 0;
  for (const auto& line : activity()) finished += line.text.find(" finished ") != std::string::npos;
  EXPECT_EQ(finished, 1u);

  const std::string time_up = "time up for " + id + "; submitting";
  const auto logged = lines();
  // The sweeps at 61 and 66 seconds each log the time-up line and a failure, and the one at 71
  // logs only the first: 2 + 2 + 1 = 5. The sweep at 76 finds no timer and stays silent.
  ASSERT_EQ(logged.size(), 5u);
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(logged[i], time_up);
  for (std::size_t i : {1u, 3u}) EXPECT_EQ(logged[i].rfind("auto-submit " + id + ": ", 0), 0u);
}

TEST_F(SweepTest, TheRunningTaskSweepsAtOnce) {
  auto ending = start_learner("A").id;
  // With a duration of 0 the exam is over at the very first tick, so the test need not wait for a
  // period to pass.
  exec("UPDATE Session SET durationSec = 0");
  boost::asio::co_spawn(runtime.executor(), timekeeper::run(app_ptr), boost::asio::detached);
  // The task runs on the runtime's executor, not in this call, so the row is polled until the
  // change appears.
  EXPECT_TRUE(zelto::testing::wait_for([&] { return row(ending).status == "auto_submitted"; }));
}

}  // namespace
}  // namespace zelto::timekeeper
