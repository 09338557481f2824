/*
 * Checks how the JSON bodies of start, answer and goto requests are read, and how a start request
 * becomes an exam config. Unknown members are ignored, but a missing required member or a wrong
 * type is an error.
 */
#include <gtest/gtest.h>

#include "exam/fixtures.h"
#include "exam/requests.h"

namespace zelto::exam {
namespace {

using testing::error_text;

TEST(StartReq, ReadsWithDefaultsAndRefusesWrongTypes) {
  EXPECT_EQ(read_start_req(R"({"exam":"waec","subjects":["Biology"],"extra":[1]})"),
            (StartReq{ExamKind::Waec, {"Biology"}, std::nullopt, false}));
  EXPECT_EQ(read_start_req(R"({"exam":"jamb","subjects":[],"year":"2019","withTheory":true})"),
            (StartReq{ExamKind::Jamb, {}, "2019", true}));
  // A null year counts as absent, whereas a null withTheory is refused below: it has a default for
  // when it is missing, but must be a boolean when present.
  EXPECT_EQ(read_start_req(R"({"exam":"ai","subjects":["Art"],"year":null})").year, std::nullopt);
  for (const char* bad :
       {R"({"subjects":[]})", R"({"exam":"jamb"})", R"({"exam":"JAMB","subjects":[]})",
        R"({"exam":"jamb","subjects":[],"withTheory":null})",
        R"({"exam":"jamb","subjects":[],"year":2019})"}) {
    EXPECT_NE(error_text([&] { read_start_req(bad); }), "") << bad;
  }
  EXPECT_EQ(error_text([&] { read_start_req(R"({"subjects":[]})"); }), "missing field `exam`");
}

TEST(AnswerReq, OptionalMembersAndStrictIntegers) {
  EXPECT_EQ(read_answer_req(R"({"questionId":"q1"})"),
            (AnswerReq{"q1", std::nullopt, std::nullopt, std::nullopt}));
  // The typed text keeps its spaces, and a null counts as absent.
  EXPECT_EQ(read_answer_req(R"({"questionId":"q1","option":2,"typed":" x ","current":null,"z":0})"),
            (AnswerReq{"q1", 2, " x ", std::nullopt}));
  // Numbers are not converted: 1.0 and "3" are refused, and so is the last value, one above the
  // largest signed 64-bit integer.
  for (const char* bad : {R"({"option":1})", R"({"questionId":"q1","option":1.0})",
                          R"({"questionId":"q1","current":"3"})",
                          R"({"questionId":"q1","option":9223372036854775808})"}) {
    EXPECT_NE(error_text([&] { read_answer_req(bad); }), "") << bad;
  }
  EXPECT_EQ(error_text([&] { read_answer_req("{}"); }), "missing field `questionId`");
}

TEST(GotoReq, IndexRequired) {
  // Reading checks the type only, so a negative index gets through and its range is left to the
  // code that uses it.
  EXPECT_EQ(read_goto_req(R"({"index":-3})").index, -3);
  EXPECT_NE(error_text([] { read_goto_req("{}"); }), "");
  EXPECT_NE(error_text([] { read_goto_req(R"({"index":2.5})"); }), "");
}

TEST(LearnerConfig, TheoryOnlyForWaecAndNoCompetition) {
  // Asks for theory with JAMB, and the config turns it off. Unlike the start event, the config
  // text leaves out absent competition members instead of writing null.
  auto jamb = learner_config(StartReq{ExamKind::Jamb, {"Biology"}, "2019", true});
  EXPECT_EQ(
      write_config(jamb),
      R"({"surface":"learn","exam":"jamb","subjects":["Biology"],"year":"2019","withTheory":false})");
  EXPECT_TRUE(
      learner_config(StartReq{ExamKind::Waec, {"Biology"}, std::nullopt, true}).with_theory);
}

}  // namespace
}  // namespace zelto::exam
