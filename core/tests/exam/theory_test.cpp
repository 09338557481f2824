// Theory marks: onto a result, into the store, and brought by a check-in from the fake service.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exam/fixtures.h"
#include "exam/theory.h"
#include "sync/sync.h"
#include "sync/check_in_fixture.h"
#include "util/log.h"

namespace zelto::exam {
namespace {

using testing::error_text;
using Json = nlohmann::json;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

Correction waiting(std::string id) {
  return {.question_id = std::move(id), .kind = "theory", .status = "waiting"};
}

// Starts with two theory answers waiting and one objective answer already scored, so a test can
// tell what marking changes from what it must leave alone.
ResultView result_with_theory() {
  ResultView result;
  result.by_subject = {{.name = "English", .right = 1, .total = 1, .score = 3},
                       {.name = "Physics", .right = 0, .total = 0, .score = 0}};
  result.total = 3;
  result.out_of = 200;
  result.correct = 1;
  result.theory_pending = 2;
  result.corrections = {waiting("t1"), waiting("t2"), {.question_id = "o1", .kind = "obj", .status = "correct"}};
  return result;
}

TEST(TheoryMarks, LaterMarkWinsAndScoresRoundHalfAwayFromZero) {
  auto result = result_with_theory();
  // The second mark for t1 replaces the first whole, reason included. The mark for "nowhere" and
  // the score for Maths match nothing in the result and are ignored. The new total is the sum of
  // the rounded subject scores, 58 + 12 = 70, not the rounding of 69.9.
  apply_marks(result, {{"t1", 4, "Good", true}, {"t1", 2, std::nullopt, false}, {"nowhere", 1, std::nullopt, true}},
              {{"English", 57.5}, {"Physics", 12.4}, {"Maths", 99}});
  EXPECT_EQ(result.corrections[0].score, 2.0);
  EXPECT_EQ(result.corrections[0].reason, std::nullopt);
  EXPECT_EQ(result.corrections[0].status, "marked");
  EXPECT_EQ(result.corrections[1].status, "waiting");
  // Two marks for one question lower the count once, from 2 to 1, because t2 still waits.
  EXPECT_EQ(result.theory_pending, 1);
  EXPECT_EQ(result.by_subject[0].score, 58);
  EXPECT_EQ(result.by_subject[1].score, 12);
  EXPECT_EQ(result.total, 70);
  EXPECT_EQ(result.out_of, 200);
  EXPECT_EQ(result.by_subject[0].right, 1);
}

// Converting an out-of-range double or NaN to an integer is undefined in C++, so scores are
// brought into range first: 1e300 becomes the largest 64-bit value and NaN becomes 0. Halves move
// away from zero, so -2.5 gives -3.
TEST(TheoryMarks, ScoresFromTheServiceNeverOverflow) {
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {12.5, 13}, {12.4, 12}, {-2.5, -3}, {std::nan(""), 0}, {1e300, kMax},
      {-1e300, std::numeric_limits<std::int64_t>::min()}};
  for (const auto& [given, stored] : cases) {
    auto result = result_with_theory();
    apply_marks(result, {}, {{"English", given}});
    EXPECT_EQ(result.by_subject[0].score, stored) << given;
  }
  auto result = result_with_theory();
  // Both subjects already sit at the maximum, so a plain sum would overflow. The total has to stop
  // at the maximum too.
  apply_marks(result, {}, {{"English", 1e300}, {"Physics", 1e300}});
  EXPECT_EQ(result.total, kMax);
}

// Both marks for t1 are kept here, unlike in the result, where the later one wins. JSON has no
// NaN, so that score is written as null.
TEST(TheoryMarks, StoredMarksKeepTheirOrderWithNullForWhatIsMissing) {
  EXPECT_EQ(theory_json({{"t1", 4, "Good", true}, {"t1", std::nan(""), std::nullopt, false}}),
            R"([["t1",4.0,"Good",true],["t1",null,null,false]])");
}

class TheoryCheckIn : public zelto::testing::CheckInTest {};

// Four marks arrive for three sessions: one finished, one still open and one not in the store.
// Marks for one session are applied together even though another session's mark lies between them,
// and a missing session costs a warning, not the whole check-in.
TEST_F(TheoryCheckIn, MarksFromTheServiceAreAppliedPerSessionAndMissingSessionsLogged) {
  sign_in_personal();
  insert(finished_session("marked", "2025-01-01T10:00:00+00:00", result_with_theory()));
  auto open = finished_session("open", "2025-01-01T10:00:00+00:00");
  open.status = "in_progress";
  open.result_json.reset();
  insert(open);
  // The row is read back before the check-in so that the later comparison covers all its stored
  // fields.
  const auto open_before = run(repo::get_session(app->db, "open"));
  fake->control_post("seed", {{"theoryMarks", {
      {{"clientSessionId", "marked"}, {"questionId", "t1"}, {"score", 4}, {"reason", "Good"}, {"isCorrect", true},
       {"subjectScores", {{{"subject", "English"}, {"score", 12.5}}}}},
      {{"clientSessionId", "elsewhere"}, {"questionId", "t9"}, {"score", 1}, {"isCorrect", true},
       {"subjectScores", Json::array()}},
      {{"clientSessionId", "marked"}, {"questionId", "t2"}, {"score", 3}, {"reason", nullptr}, {"isCorrect", false},
       {"subjectScores", {{{"subject", "English"}, {"score", 60.5}}, {{"subject", "Physics"}, {"score", 9.5}}}}},
      {{"clientSessionId", "open"}, {"questionId", "t1"}, {"score", 1}, {"isCorrect", true},
       {"subjectScores", Json::array()}},
  }}});
  // Capturing starts after the seeding, so the records come from the check-in itself.
  log::CaptureSink sink;

  // Two marks for "marked" and one for "open" make 3. The open session counts although its row
  // does not change, and "elsewhere" does not count.
  EXPECT_EQ(run(sync::check_in(*app)).theory_marked, 3);

  const auto row = run(repo::get_session(app->db, "marked"));
  const auto result = read_result(*row->result_json);
  // A true isCorrect gives "correct", while the false one on t2 gives "marked".
  EXPECT_EQ(result.corrections[0].status, "correct");
  EXPECT_EQ(result.corrections[0].reason, "Good");
  EXPECT_EQ(result.corrections[1].status, "marked");
  EXPECT_EQ(result.theory_pending, 0);
  // The later English score wins, so 60.5 rounds to 61 and the earlier 12.5 leaves no trace.
  // Physics goes from 9.5 to 10, which makes the total 71.
  EXPECT_EQ(result.by_subject[0].score, 61);
  EXPECT_EQ(result.by_subject[1].score, 10);
  EXPECT_EQ(result.total, 71);
  EXPECT_EQ(row->theory_json, R"([["t1",4.0,"Good",true],["t2",3.0,null,false]])");
  EXPECT_EQ(run(repo::get_session(app->db, "open")), open_before);
  std::vector<std::string> warnings;
  for (const auto& r : sink.records()) {
    if (r.level == log::Level::Warn) warnings.push_back(r.target + ": " + r.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"zelto_core::sync: theory marks for elsewhere: Exam not found."});
  expect_no_failures();
}

// Even with no marks to apply, the session is looked up first. The check-in turns this same error
// text into its warning.
TEST_F(TheoryCheckIn, UnknownSessionFailsWithExamNotFound) {
  EXPECT_EQ(error_text([&] { run(apply_theory_marks(*app, "nobody", {}, {})); }), "Exam not found.");
}

}  // namespace
}  // namespace zelto::exam
