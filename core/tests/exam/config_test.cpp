/*
 * Checks the JSON form of an exam configuration by reading and writing it back, the errors for
 * input that does not fit, and the names of the exam kinds.
 */
#include <gtest/gtest.h>

#include "exam/fixtures.h"
#include "exam/config.h"

namespace zelto::exam {
namespace {

using testing::error_text;

TEST(ExamConfigJson, ReadsAndWritesBack) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The output has a fixed key order whatever the input order, and unknown keys are dropped. A
  // missing year is written as null and a missing withTheory as false, while the competition keys
  // appear only when they have a value: a null competitionName is left out.
  const std::vector<Case> cases = {
      {R"({"surface":"me","exam":"waec","subjects":["English Language"],"year":"2019"})",
       R"({"surface":"me","exam":"waec","subjects":["English Language"],"year":"2019","withTheory":false})"},
      {R"({"extra":{"a":[1,null]},"subjects":[],"year":null,"exam":"ai","surface":"learn"})",
       R"({"surface":"learn","exam":"ai","subjects":[],"year":null,"withTheory":false})"},
      {R"({"surface":"learn","exam":"jamb","subjects":["A"],"withTheory":true,"competitionId":"c","competitionName":"N"})",
       R"({"surface":"learn","exam":"jamb","subjects":["A"],"year":null,"withTheory":true,"competitionId":"c","competitionName":"N"})"},
      {R"({"surface":"learn","exam":"jamb","subjects":["A"],"competitionId":"c","competitionName":null})",
       R"({"surface":"learn","exam":"jamb","subjects":["A"],"year":null,"withTheory":false,"competitionId":"c"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_config(read_config(c.in)), c.out) << c.in;
  }
}

TEST(ExamConfigJson, RejectsMalformedValues) {
  struct Case {
    std::string in;
    std::string contains;
  };
  // An empty second member is found in any text, so those cases only require that some error is
  // raised. Leaving withTheory out is allowed, but giving it as null is not. The two JAMB cases
  // want the message to hold both the refused value and a valid one.
  const std::vector<Case> cases = {
      {R"({"surface":"me","exam":"jamb","subjects":[],"withTheory":null})", ""},
      {R"({"surface":"me","exam":"jamb","subjects":[],"year":2019})", ""},
      {R"({"surface":"me","exam":"JAMB","subjects":[]})", "JAMB"},
      {R"({"surface":"me","exam":"JAMB","subjects":[]})", "waec"},
      {R"({"surface":"me","subjects":[]})", "missing field `exam`"},
      {R"({"surface":"me","exam":"jamb"})", "missing field `subjects`"},
      {R"({"exam":"jamb","subjects":[]})", "missing field `surface`"},
      {R"({"surface":"me","exam":"jamb","subjects":[],"surface":"me"})", "duplicate field `surface`"},
      {R"({"surface":"me","exam":"jamb","subjects":[1]})", ""},
      {R"([)", ""},
  };
  for (const auto& c : cases) {
    const auto text = error_text([&] { read_config(c.in); });
    EXPECT_NE(text, "") << c.in;
    EXPECT_NE(text.find(c.contains), std::string::npos) << c.in << " -> " << text;
  }
}

TEST(ExamKinds, NamesAndParsing) {
  EXPECT_EQ(display_name(ExamKind::Ai), "AI Predicted JAMB 2027");
  EXPECT_EQ(display_name(ExamKind::Ai).size(), 22u);
  EXPECT_EQ(display_name(ExamKind::Jamb), "JAMB");
  EXPECT_EQ(display_name(ExamKind::Waec), "WAEC");
  EXPECT_EQ(packs::parse_exam_kind("ai"), ExamKind::Ai);
  EXPECT_EQ(packs::parse_exam_kind("waec"), ExamKind::Waec);
  // Parsing is exact: neither letter case nor outer spaces are forgiven, and an unknown name gives
  // no value instead of an error.
  for (const char* bad : {"Jamb", " jamb", "", "jamb "}) {
    EXPECT_EQ(packs::parse_exam_kind(bad), std::nullopt) << bad;
  }
  // what() returns a C string, so the text is compared rather than the pointer.
  EXPECT_STREQ(packs::unknown_exam_kind("gce").what(), "unknown exam kind gce");
}

}  // namespace
}  // namespace zelto::exam
