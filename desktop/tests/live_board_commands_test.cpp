/*
 * Checks the JSON returned by live, end_learner and centre_results, and the text built by
 * exam_label. The board cases put sign-ins straight into app.live, start a sitting through the
 * fixture, and then compare the answer as a whole string, so key order and number format count
 * too. Time comes from the fixture's clock, which moves only by advance here, so the remaining
 * seconds are exact.
 */
#include "commands/live_board_commands.h"

#include <gtest/gtest.h>

#include "commands_fixture.h"
#include "exam/exam.h"
#include "state.h"
#include "usage.h"
#include "util/time.h"

namespace zelto::commands::testing {
namespace {

class LiveBoardTest : public CommandsTest {
 protected:
  // Both times are the clock's present value, so since and lastSeen start out equal; seat "s1"
  // gets the username "user-s1".
  void sign_in(const std::string& token, const std::string& seat, const std::string& name) {
    state::put_sign_in(
        app.live, token,
        {seat, "user-" + seat, name, "Computer at 127.0.0.1", clock.now(), clock.now()});
  }
};

TEST_F(LiveBoardTest, BoardRowsSortedByNameInByteOrder) {
  EXPECT_EQ(text(live(app)), "[]");
  store_jamb("Biology", 3, "b");
  // "ada" signs in first and has the lower seat, yet "Ada" must come first because 'A' is a
  // smaller byte than 'a'.
  sign_in("t1", "s1", "ada");
  sign_in("t2", "s2", "Ada");
  const auto signed_in = util::offset_time(clock.now());
  const auto view = start_learner("s1");
  run(exam::record_answer(app, view.id, view.questions[0].id, 1, std::nullopt, std::nullopt));
  // An answer of spaces alone does not count, so the board shows 1 of 3 answered after two
  // records.
  run(exam::record_answer(app, view.id, view.questions[1].id, std::nullopt, std::string("  "),
                          std::nullopt));
  // The sitting has 1800 seconds, so 1700 remain after these 100.
  advance(std::chrono::seconds(100));
  EXPECT_EQ(
      text(live(app)),
      R"([{"seatId":"s2","fullName":"Ada","username":"user-s2","machine":"Computer at 127.0.0.1",)"
      R"("since":")" + signed_in + R"(","lastSeen":")" + signed_in + R"(",)"
      R"("exam":null,"answered":null,"total":null,"remainingSec":null,"subjects":null},)"
      R"({"seatId":"s1","fullName":"ada","username":"user-s1","machine":"Computer at 127.0.0.1",)"
      R"("since":")" + signed_in + R"(","lastSeen":")" + signed_in + R"(",)"
      R"("exam":"JAMB","answered":1,"total":3,"remainingSec":1700.0,"subjects":["Biology"]}])");
  // Now 2100 seconds have passed, and the remainder stops at 0 instead of going to -300.
  advance(std::chrono::seconds(2000));
  EXPECT_EQ(parse(live(app))[1]["remainingSec"], 0.0);
}

TEST_F(LiveBoardTest, ExamLabels) {
  exam::ExamConfig config = jamb({"Biology"});
  config.year = "2019";
  EXPECT_EQ(exam_label(config), "JAMB \u00b7 2019");
  config.exam = exam::ExamKind::Ai;
  config.year.reset();
  EXPECT_EQ(exam_label(config), "AI Predicted JAMB 2027");
  // The kind is still Ai, so this shows that a competition name takes precedence over it.
  config.competition_name = "Cup";
  EXPECT_EQ(exam_label(config), "Competition: Cup");
}

TEST_F(LiveBoardTest, EndLearnerSubmitsAndSignsOut) {
  // A seat without a sign-in ends nothing and answers 0, but the attempt is still logged, as the
  // events below show.
  EXPECT_EQ(text(end_learner(app, "nobody")), "0");
  store_jamb("Biology", 3, "b");
  sign_in("t1", "s1", "Ada");
  const auto view = start_learner("s1");
  EXPECT_EQ(text(end_learner(app, "s1")), "1");
  EXPECT_EQ(row(view.id).status, "auto_submitted");
  EXPECT_FALSE(state::find_sign_in(app.live, "t1"));
  std::vector<std::pair<std::optional<std::string>, std::string>> ended;
  for (const auto& e : events()) {
    if (e.kind == usage::kSessionEndedByAdmin) ended.emplace_back(e.seat_id, e.data.value_or(""));
  }
  EXPECT_EQ(ended, (std::vector<std::pair<std::optional<std::string>, std::string>>{{"nobody", ""},
                                                                                    {"s1", ""}}));

  // The forced submission must count as a result, not just close the sitting.
  const auto results = parse(centre_results(app));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["seatId"], "s1");
}

}  // namespace
}  // namespace zelto::commands::testing
