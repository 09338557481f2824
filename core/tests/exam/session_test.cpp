/*
 * Drives exam sessions through the engine, from start to answer, submission, view and resumption,
 * on a store with one pack of five Biology questions. Each test calls the engine through the
 * fixture and then looks at the traces left behind: the Session row, the usage events, the
 * activity lines and the live timer kept in app.live. The clock is moved by advance(), so expected
 * seconds are exact. Some tests add SQL triggers or a refusing disk to stop one write, which shows
 * the order of the writes at the end of an exam: row first, then event, then activity line.
 */
#include <gtest/gtest.h>

#include <future>

#include "cloud/records.h"
#include "db/refusing_vfs.h"
#include "exam/engine_fixture.h"
#include "state.h"

namespace zelto::exam {
namespace {

using namespace std::chrono_literals;

class SessionTest : public testing::EngineTest {
 protected:
  // The questions get the ids b0 to b4, and the tests answer them by these ids.
  void SetUp() override { store_jamb("Biology", 5, "b"); }

  // Stores the account that a desktop start needs. The names carry outer spaces, so the expected
  // display name "Ada Obi" also shows that these are dropped.
  void sign_in_desktop() {
    cloud::Me me{"u1", "ada", " Ada", "Obi ", std::nullopt};
    run(repo::set_setting(app.db, "me", cloud::serialize_me(me)));
  }

  // Comparing the whole list of kinds catches a surplus event or a wrong order as well as a
  // lacking event.
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.kind);
    return out;
  }
};

TEST_F(SessionTest, LearnerStartWritesTheRowStartsTheTimerAndLogsTheStart) {
  auto view = start_learner("A");
  auto stored = row(view.id);
  EXPECT_EQ(view.id.size(), 36u);
  EXPECT_EQ(stored.surface, "learn");
  EXPECT_EQ(stored.seat_id, "A");
  EXPECT_EQ(stored.username, "user-A");
  EXPECT_EQ(stored.display_name, "Learner A");
  EXPECT_EQ(stored.machine, "Chrome at 10.0.0.2");
  // Compared as exact text, so the order of keys counts. A missing year is written as null, while
  // the competition keys are left out altogether.
  EXPECT_EQ(
      stored.config_json,
      R"({"surface":"learn","exam":"jamb","subjects":["Biology"],"year":null,"withTheory":false})");
  EXPECT_EQ(read_question_ids(stored.question_ids_json).size(), 5u);
  EXPECT_EQ(stored.answers_json, "{}");
  EXPECT_EQ(stored.typed_json, "{}");
  EXPECT_EQ(stored.current, 0);
  EXPECT_EQ(stored.duration_sec, 1800);
  EXPECT_EQ(stored.time_used_sec, 0);
  EXPECT_EQ(stored.status, "in_progress");
  EXPECT_EQ(stored.started_at, util::row_stamp(clock.now()));
  EXPECT_FALSE(stored.submitted_at || stored.result_json);

  EXPECT_EQ(view.questions.size(), 5u);
  EXPECT_EQ(view.remaining_sec, 1800);
  // The last argument is what comes back when there is no timer. Getting 0 and not -1 proves that
  // the timer exists and has just begun.
  EXPECT_EQ(state::timer_elapsed(app.live, view.id, -1), 0);

  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].kind, "session_start");
  EXPECT_EQ(logged[0].seat_id, "A");
  EXPECT_EQ(logged[0].data, R"({"competition":null,"exam":"jamb","session":")" + view.id +
                                R"(","subjects":["Biology"],"year":null})");
}

// An open session is matched by surface and seat together. The second start on seat A must end the
// first one there, and leave alone seat B and the desktop session, which has no seat.
TEST_F(SessionTest, AStartClosesOnlyTheOpenSessionOfItsSurfaceAndSeat) {
  sign_in_desktop();
  auto first_a = start_learner("A");
  auto seat_b = start_learner("B");
  auto desk = run(start_desktop_exam(app, jamb({"Biology"})));
  auto second_a = start_learner("A");

  EXPECT_EQ(row(first_a.id).status, "auto_submitted");
  EXPECT_EQ(row(seat_b.id).status, "in_progress");
  EXPECT_EQ(row(desk.id).status, "in_progress");
  EXPECT_EQ(row(second_a.id).status, "in_progress");
  EXPECT_NE(first_a.id, second_a.id);
  // False means there was no timer left to stop: closing the old session already took it away.
  EXPECT_FALSE(state::stop_timer(app.live, first_a.id));

  // The old session ends before the new one is logged, so the automatic submission stands between
  // the third and the fourth start.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"session_start", "session_start", "session_start",
                                               "session_auto_submit", "session_start"}));
  auto lines = activity();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Learner A finished JAMB (0 of 100).");
}

TEST_F(SessionTest, DesktopStartNeedsTheAccountAndAlwaysUsesSurfaceMe) {
  // The account is checked first, even for a request that names no subjects.
  EXPECT_EQ(error_of(start_desktop_exam(app, jamb({}))), "Sign in first.");
  sign_in_desktop();
  // The request asks for "learn", but the surface is set by the engine. Both the row and the
  // returned config must say "me", or later lookups by surface would miss this exam.
  auto first = run(start_desktop_exam(app, jamb({"Biology"}, "learn")));
  auto stored = row(first.id);
  EXPECT_EQ(stored.surface, "me");
  EXPECT_EQ(first.config.surface, "me");
  EXPECT_EQ(stored.username, "ada");
  EXPECT_EQ(stored.display_name, "Ada Obi");
  EXPECT_FALSE(stored.seat_id || stored.machine);

  // Both desktop rows have a null seat. In SQL a null is not equal to another null, so the search
  // for an open session must handle a missing seat explicitly, or the first exam would stay open.
  auto second = run(start_desktop_exam(app, jamb({"Biology"})));
  EXPECT_EQ(row(first.id).status, "auto_submitted");
  EXPECT_EQ(row(second.id).status, "in_progress");
  EXPECT_EQ(events()[1].kind, "session_auto_submit");
  EXPECT_FALSE(events()[1].seat_id);
}

// The paper has to be drawn before the open session is closed. In the other order, a request that
// fails here would cost the learner the exam already under way.
TEST_F(SessionTest, AFailedDrawingLeavesTheOpenSessionOpen) {
  auto open = start_learner("A");
  StartReq request;
  request.exam = ExamKind::Jamb;
  request.subjects = {"Chemistry"};
  EXPECT_EQ(error_of(start_learner_exam(app, request, learner("A"))),
            "Chemistry is not downloaded on this computer yet.");
  request.subjects = {"Biology", "Biology"};
  EXPECT_EQ(error_of(start_learner_exam(app, request, learner("A"))), "A subject is picked twice.");
  EXPECT_EQ(row(open.id).status, "in_progress");
}

// Finding the open session, closing it and inserting the new one must act as one unit. Otherwise
// both starts could look before either has written, and seat A would end up with two open rows.
// From the second round on, there is also a session left open by the round before.
TEST_F(SessionTest, ConcurrentStartsOfOneSeatLeaveOneOpenSession) {
  for (int round = 0; round < 8; ++round) {
    auto one = std::async(std::launch::async, [&] { return start_learner("A"); });
    auto two = std::async(std::launch::async, [&] { return start_learner("A"); });
    // get() waits for the start and rethrows its exception, so a start that fails under contention
    // fails the test too.
    one.get();
    two.get();
    EXPECT_EQ(count("SELECT count(*) FROM Session WHERE seatId = 'A' AND status = 'in_progress'"),
              1)
        << "round " << round;
  }
}

TEST_F(SessionTest, SubmitMarksFinishesOnceAndRecordsTheEndOnce) {
  auto view = start_learner("A");
  // Options 1, 1 and 3 on b0, b1 and b2 give two right and one wrong. With b3 and b4 untouched,
  // the counts add up to the paper: 2 + 1 + 2 = 5.
  run(record_answer(app, view.id, "b0", 1, std::nullopt, std::nullopt));
  run(record_answer(app, view.id, "b1", 1, std::nullopt, std::nullopt));
  run(record_answer(app, view.id, "b2", 3, std::nullopt, std::nullopt));
  advance(90s);

  auto done = run(submit_session(app, view.id, false));
  EXPECT_EQ(done.status, "submitted");
  // 1800 - 90 = 1710 seconds were unused, but a finished exam has no time remaining.
  EXPECT_EQ(done.remaining_sec, 0);
  ASSERT_TRUE(done.result);
  EXPECT_EQ(done.result->total, 5);
  EXPECT_EQ(done.result->correct, 2);
  EXPECT_EQ(done.result->wrong, 1);
  EXPECT_EQ(done.result->unanswered, 2);
  auto stored = row(view.id);
  EXPECT_EQ(stored.submitted_at, util::row_stamp(clock.now()));
  EXPECT_EQ(stored.time_used_sec, 90);
  EXPECT_EQ(stored.result_json, write_result(*done.result));
  EXPECT_FALSE(state::stop_timer(app.live, view.id));

  auto logged = events();
  EXPECT_EQ(logged.back().kind, "session_submit");
  EXPECT_EQ(logged.back().seat_id, "A");
  EXPECT_EQ(logged.back().data, R"({"outOf":100,"session":")" + view.id + R"(","total":5})");
  EXPECT_EQ(activity().at(0).text, "Learner A finished JAMB (5 of 100).");

  // A second submission, automatic or not, returns what is stored and records nothing.
  advance(60s);
  // The extra minute would show in the submission time if the row were written again. The
  // automatic flag has no effect either: the status stays "submitted".
  EXPECT_EQ(json::to_text(run(submit_session(app, view.id, true))), json::to_text(done));
  EXPECT_EQ(events().size(), logged.size());
  EXPECT_EQ(activity().size(), 1u);
  EXPECT_EQ(error_of(submit_session(app, "nope", false)), "Exam not found.");
}

TEST_F(SessionTest, OverlappingSubmissionsRecordTheEndOnce) {
  for (int round = 0; round < 6; ++round) {
    auto view = start_learner("A");
    auto one =
        std::async(std::launch::async, [&] { return run(submit_session(app, view.id, false)); });
    auto two =
        std::async(std::launch::async, [&] { return run(submit_session(app, view.id, true)); });
    // Either submission may win, so the status can be "submitted" or "auto_submitted". What counts
    // is that the loser returns the winner's result, hence the comparison of the two with each
    // other.
    EXPECT_EQ(one.get().status, two.get().status);
  }
  // One end for each of the six rounds. Each round's exam is over before the next start, so the
  // starts add no automatic submissions of their own.
  EXPECT_EQ(count("SELECT count(*) FROM UsageLog WHERE kind IN ('session_submit', "
                  "'session_auto_submit')"),
            6);
  EXPECT_EQ(activity().size(), 6u);
}

TEST_F(SessionTest, TheSubmitReplyIsTheViewReadBackFromTheStore) {
  auto view = start_learner("A");
  // The quotes, the line break and the two-byte letter must survive being written as JSON, stored
  // and read back. The final 3 is the current question.
  run(record_answer(app, view.id, "b0", 1, std::string("x \"y\"\n\xC3\xA9"), 3));
  run(record_answer(app, view.id, "b4", 0, std::nullopt, std::nullopt));
  advance(61500ms);

  const auto reply = write_session_view(run(submit_session(app, view.id, false)));
  EXPECT_EQ(reply, write_session_view(run(session_view(app, row(view.id)))));
  EXPECT_EQ(write_session_view(run(submit_session(app, view.id, false))), reply);
}

// The row is not rolled back when the event cannot be written: the exam stays submitted although
// the caller gets an error. The activity line comes after the event and is not reached.
TEST_F(SessionTest, AFailedUsageEventFailsTheSubmitAfterTheRowIsWritten) {
  auto view = start_learner("A");
  run(record_answer(app, view.id, "b0", 1, std::nullopt, std::nullopt));
  exec("CREATE TRIGGER refuse BEFORE INSERT ON UsageLog BEGIN SELECT RAISE(ABORT, 'full'); END");

  // error_of gives "no error" when the call succeeds, so this asks for some failure without fixing
  // its text.
  EXPECT_NE(error_of(submit_session(app, view.id, false)), "no error");
  const auto stored = row(view.id);
  EXPECT_EQ(stored.status, "submitted");
  EXPECT_TRUE(stored.submitted_at && stored.result_json);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"session_start"}));
  EXPECT_TRUE(activity().empty());
}

// Unlike the usage event, the activity line may fail without failing the submission.
TEST_F(SessionTest, AFailedActivityLineStillEndsTheExamWithItsEvent) {
  auto view = start_learner("A");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON Activity BEGIN SELECT RAISE(ABORT, 'full'); END");

  EXPECT_EQ(run(submit_session(app, view.id, true)).status, "auto_submitted");
  EXPECT_EQ(row(view.id).status, "auto_submitted");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"session_start", "session_auto_submit"}));
  EXPECT_TRUE(activity().empty());
}

// RAISE(IGNORE) makes SQLite skip the row without reporting an error, so the update succeeds and
// changes nothing. The engine has to notice this before it records an end, and it returns the row
// as it stands, here still in progress.
TEST_F(SessionTest, AFinishThatChangedNoRowRecordsNothing) {
  auto view = start_learner("A");
  // Another submission "wins" between this one's read and its write.
  exec(
      "CREATE TRIGGER lose BEFORE UPDATE OF status ON Session "
      "WHEN NEW.status <> 'in_progress' BEGIN SELECT RAISE(IGNORE); END");
  auto result = run(submit_session(app, view.id, false));
  EXPECT_EQ(result.status, "in_progress");
  EXPECT_EQ(kinds(), (std::vector<std::string>{"session_start"}));
  EXPECT_TRUE(activity().empty());
}

// The cap is 7200 + 60 = 7260 seconds. It applies to the 7300 seconds on a live timer as well as
// to the 9000 read from the row when no timer is left.
TEST_F(SessionTest, TimeUsedIsCappedAtTheDurationPlusOneMinute) {
  auto live = start_learner("A");
  auto restarted = start_learner("B");
  auto short_one = start_learner("C");
  exec("UPDATE Session SET durationSec = 7200");
  // B lost its live timer (a restart) and stored more than allowed.
  state::stop_timer(app.live, restarted.id);
  exec("UPDATE Session SET timeUsedSec = 9000 WHERE id = '" + restarted.id + "'");
  advance(7300s);
  run(submit_session(app, live.id, true));
  run(submit_session(app, restarted.id, true));
  EXPECT_EQ(row(live.id).time_used_sec, 7260);
  EXPECT_EQ(row(restarted.id).time_used_sec, 7260);

  state::stop_timer(app.live, short_one.id);
  // start_timer takes the seconds already used. 100 is far below the cap and is stored unchanged.
  state::start_timer(app.live, short_one.id, 100);
  run(submit_session(app, short_one.id, false));
  EXPECT_EQ(row(short_one.id).time_used_sec, 100);
}

// Base classes are built from left to right and destroyed in reverse, so the refusing disk is
// there before the engine fixture and outlasts it. Swapping the bases would break that order.
class RefusedSessionTest : protected zelto::testing::RefusingDiskFirst, public SessionTest {};

TEST_F(RefusedSessionTest, ASubmitTheStoreRefusedKeepsTheClockForTheNextTry) {
  auto view = start_learner("A");
  advance(30s);
  disk.refuse(true);
  EXPECT_NE(error_of(submit_session(app, view.id, false)), "no error");
  EXPECT_EQ(row(view.id).status, "in_progress");
  advance(10s);
  disk.refuse(false);
  EXPECT_EQ(run(submit_session(app, view.id, false)).status, "submitted");
  // 30 seconds before the refused attempt and 10 after it. Had the failed submission dropped the
  // timer, these 40 seconds would be lost, since nothing had been stored yet.
  EXPECT_EQ(row(view.id).time_used_sec, 40);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"session_start", "session_submit"}));
}

TEST_F(SessionTest, RemainingSecondsFollowTheLiveTimerOrTheStoredTime) {
  auto view = start_learner("A");
  advance(14750ms);
  // 1800 - 14.75 = 1785.25. Quarters are exact in binary, so the doubles can be compared for
  // equality.
  EXPECT_EQ(run(session_view(app, row(view.id))).remaining_sec, 1785.25);
  advance(3600s);
  EXPECT_EQ(run(session_view(app, row(view.id))).remaining_sec, 0);

  // After a restart: the stored time counts, and a view does not start the clock.
  state::stop_timer(app.live, view.id);
  exec("UPDATE Session SET timeUsedSec = 100 WHERE id = '" + view.id + "'");
  EXPECT_EQ(run(session_view(app, row(view.id))).remaining_sec, 1700);
  EXPECT_EQ(state::timer_elapsed(app.live, view.id, -1), -1);

  // Unlike a plain view, asking for the active session resumes it: the timer starts again from the
  // 100 stored seconds, and 1800 - 100 = 1700 remain.
  auto active = run(active_session(app, "learn", std::string("A")));
  ASSERT_TRUE(active);
  EXPECT_EQ(active->id, view.id);
  EXPECT_EQ(active->remaining_sec, 1700);
  EXPECT_EQ(state::timer_elapsed(app.live, view.id, -1), 100);
  EXPECT_FALSE(run(active_session(app, "learn", std::string("B"))));
  EXPECT_FALSE(run(active_session(app, "me", std::nullopt)));

  EXPECT_EQ(run(submit_session(app, view.id, false)).remaining_sec, 0);
}

TEST_F(SessionTest, AViewLeavesOutTheQuestionsOfARemovedPackAndKeepsTheAnswers) {
  auto view = start_learner("A");
  run(record_answer(app, view.id, "b3", 2, std::nullopt, std::nullopt));
  // The pack has to go from the store and from the packs held open in memory; one still held open
  // could go on supplying its questions.
  run(repo::reset_pack(app.db, "jamb:Biology"));
  state::forget_open_pack(app.live, "jamb:Biology");
  auto shown = run(session_view(app, row(view.id)));
  EXPECT_TRUE(shown.questions.empty());
  EXPECT_EQ(shown.answers, (AnswerMap{{"b3", 2}}));

  // A config that does not read is an error for the view, and the reader's own text is passed on.
  exec("UPDATE Session SET configJson = '{\"surface\":1}' WHERE id = '" + view.id + "'");
  EXPECT_EQ(error_of(session_view(app, row(view.id))),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace zelto::exam
