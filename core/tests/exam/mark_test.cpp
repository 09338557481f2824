/*
 * Checks how answers become marks and how a result is stored as JSON and read back. An answer
 * letter is resolved to an option index and compared with the chosen one, then a subject's right
 * answers are weighted and rounded to a score out of 100. Theory answers earn nothing at this
 * stage and are only counted as waiting. The stored text is a fixed format: reading it is strict,
 * and writing a read result again must give the same text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exam/fixtures.h"
#include "exam/mark.h"
#include "util/number.h"

namespace zelto::exam {
namespace {

using testing::error_text;
using testing::paper_of;

// A plain cast of NaN or an out-of-range double to an integer is undefined behaviour in C++, so
// both helpers must settle these inputs themselves: NaN becomes 0 and the rest stop at the nearest
// limit. The double 9223372036854775808.0 is one above the largest value, so it must be caught
// too. Halves round away from zero, as -2.5 to -3 shows.
TEST(Saturation, FloatToIntegerIsAlwaysDefined) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    std::int64_t truncated;
    std::int64_t rounded;
  };
  const std::vector<Case> cases = {
      {nan, 0, 0},          {inf, kMax, kMax},     {-inf, kMin, kMin},
      {1e300, kMax, kMax},  {-1e300, kMin, kMin},  {9223372036854775808.0, kMax, kMax},
      {-9223372036854775808.0, kMin, kMin},        {97.5, 97, 98},
      {-2.5, -2, -3},       {42.4, 42, 42},        {0.0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::saturating_i64(c.in), c.truncated) << c.in;
    EXPECT_EQ(util::round_to_i64(c.in), c.rounded) << c.in;
  }
}

TEST(Marking, WeightsAndRounding) {
  struct Case {
    ExamKind exam;
    std::string subject;
    std::int64_t right;
    std::int64_t score;
  };
  const std::string en = "English Language";
  // Most JAMB subjects earn 2.5 a question, so 39 right give 97.5 and round to 98. English
  // Language earns 100/60, so 59 right give 98.33 and round to 98. WAEC English earns 2. The last
  // case shows that the subject name is matched exactly: in lower case it gets the ordinary
  // weight, and 1 right scores 3 instead of 2.
  const std::vector<Case> cases = {
      {ExamKind::Jamb, "Biology", 0, 0},  {ExamKind::Jamb, "Biology", 1, 3},
      {ExamKind::Jamb, "Biology", 39, 98}, {ExamKind::Jamb, "Biology", 40, 100},
      {ExamKind::Jamb, en, 1, 2},          {ExamKind::Jamb, en, 3, 5},
      {ExamKind::Jamb, en, 59, 98},        {ExamKind::Jamb, en, 60, 100},
      {ExamKind::Ai, en, 1, 2},            {ExamKind::Ai, "Physics", 1, 3},
      {ExamKind::Waec, en, 1, 2},          {ExamKind::Waec, en, 50, 100},
      {ExamKind::Jamb, "english language", 1, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subject_score(c.exam, c.subject, c.right), c.score)
        << json_text(c.exam) << " " << c.subject << " " << c.right;
  }
  // Compared without tolerance, so the weight must be this exact double.
  EXPECT_EQ(score_weight(ExamKind::Jamb, en), 1.6666666666666667);
}

// Mixes both subjects and both kinds in one paper, so that grouping, counting and status rules are
// all visible in a single result.
TEST(Marking, StatusesCountsAndOrder) {
  auto questions = testing::make_questions("Biology", {{.year = "2019", .count = 4}}, "b");
  questions[0].answer = " c";  // lower case counts
  questions[1].answer = "E";   // beyond four options: unknown
  questions[3].explanation = "because";
  auto theory = testing::make_questions(
      "Physics", {{.year = "2019", .kind = "theory", .count = 3}}, "t");
  auto mixed = testing::make_questions("Biology", {{.year = "2019", .kind = "theory", .count = 1}}, "bt");
  // Objective and theory questions alternate on purpose: the order of the corrections below cannot
  // then come from the paper's order alone.
  std::vector<packs::OpenQuestion> all = {questions[0], theory[0], questions[1], mixed[0],
                                          questions[2], theory[1], questions[3], theory[2]};
  // The paper points into the opened pack and shares its ownership, so `paper` has to stay alive
  // while its questions are marked.
  auto paper = paper_of({packs::make_opened_pack(all)});
  // b0 matches " c", b1 has no known right option, b2 is left out and b3 picks A where B is right.
  // The id "elsewhere" is not on the paper and must not affect any count.
  const AnswerMap chosen = {{"b0", 2}, {"b1", 4}, {"b3", 0}, {"elsewhere", 1}};
  const TypedMap typed = {{"t0", " \n "}, {"t1", "  an answer "}, {"bt0", "x"}};

  const auto result = mark(ExamKind::Jamb, paper.questions, chosen, typed);

  ASSERT_EQ(result.by_subject.size(), 2u);
  // One right answer is worth 2.5 and rounds to 3. The total of 4 leaves out the theory question
  // bt0.
  EXPECT_EQ(result.by_subject[0], (SubjectScore{"Biology", 1, 4, 3}));
  EXPECT_EQ(result.by_subject[1], (SubjectScore{"Physics", 0, 0, 0}));
  EXPECT_EQ(result.total, 3);
  // Physics has only theory questions here and still adds its full 100.
  EXPECT_EQ(result.out_of, 200);
  EXPECT_EQ(result.correct, 1);
  EXPECT_EQ(result.wrong, 2);
  // Counts objective questions only. The blank and missing theory answers also get the status
  // "unanswered" below but are not part of this number.
  EXPECT_EQ(result.unanswered, 1);
  EXPECT_EQ(result.theory_pending, 2);

  std::vector<std::string> order;
  std::vector<std::string> statuses;
  for (const auto& c : result.corrections) {
    order.push_back(c.question_id);
    statuses.push_back(c.status);
  }
  // Corrections are grouped by subject, with objective questions before theory within each one,
  // and otherwise keep the paper's order.
  EXPECT_EQ(order, (std::vector<std::string>{"b0", "b1", "b2", "b3", "bt0", "t0", "t1", "t2"}));
  EXPECT_EQ(statuses, (std::vector<std::string>{"correct", "incorrect", "unanswered", "incorrect",
                                                "waiting", "unanswered", "waiting", "unanswered"}));
  EXPECT_EQ(result.corrections[0].answer, 2);
  // The letter E has no option on a four-option question, so no right answer is shown, while the
  // learner's own choice of 4 is kept as given.
  EXPECT_EQ(result.corrections[1].answer, std::nullopt);
  EXPECT_EQ(result.corrections[1].user_answer, 4);
  EXPECT_EQ(result.corrections[3].explanation, "because");
  // Typed text of only white space counts as no answer and is dropped, while a real answer keeps
  // its outer spaces.
  EXPECT_EQ(result.corrections[5].typed, std::nullopt);
  EXPECT_EQ(result.corrections[6].typed, "  an answer ");
  EXPECT_TRUE(result.corrections[6].options.empty());
  EXPECT_EQ(result.corrections[0].options.size(), 4u);
}

// No questions means no subjects, so the possible total is 0 too, not 100.
TEST(Marking, EmptyPaper) {
  const auto result = mark(ExamKind::Waec, {}, {}, {});
  EXPECT_EQ(result, ResultView{});
  EXPECT_EQ(write_result(result),
            R"({"bySubject":[],"total":0,"outOf":0,"correct":0,"wrong":0,"unanswered":0,)"
            R"("theoryPending":0,"corrections":[]})");
}

TEST(ResultJson, MemberOrderAndNulls) {
  ResultView result;
  result.by_subject.push_back({"Biology", 1, 2, 3});
  Correction c;
  c.question_id = "q1";
  c.subject = "Biology";
  c.kind = "theory";
  c.text = "Why?";
  c.status = "marked";
  // JSON has no infinity, so the score is written as null and comes back as absent. The text
  // therefore survives a round trip although the value does not.
  c.score = std::numeric_limits<double>::infinity();
  result.corrections.push_back(c);
  const std::string text = write_result(result);
  EXPECT_EQ(text,
            R"({"bySubject":[{"name":"Biology","right":1,"total":2,"score":3}],"total":0,)"
            R"("outOf":0,"correct":0,"wrong":0,"unanswered":0,"theoryPending":0,"corrections":)"
            R"([{"questionId":"q1","subject":"Biology","kind":"theory","text":"Why?","options":[],)"
            R"("imageUrl":null,"answer":null,"explanation":null,"userAnswer":null,"typed":null,)"
            R"("status":"marked","score":null,"reason":null}]})");
  auto back = read_result(text);
  EXPECT_EQ(back.corrections.at(0).score, std::nullopt);
  EXPECT_EQ(write_result(back), text);
}

TEST(ResultJson, ReadingRules) {
  // Leaves out total and corrections so that each case below can supply, omit or repeat them.
  const std::string head = R"({"bySubject":[],"outOf":0,"correct":0,"wrong":0,"unanswered":0,)"
                           R"("theoryPending":0,)";
  const std::string correction =
      R"({"questionId":"q","subject":"S","kind":"obj","text":"t","options":["a"],"status":"correct","answer":0})";
  auto read = read_result(head + R"("total":5,"corrections":[)" + correction + "]}");
  EXPECT_EQ(read.total, 5);
  // Optional members may be missing altogether, not only null.
  EXPECT_EQ(read.corrections.at(0).typed, std::nullopt);
  EXPECT_EQ(read.corrections.at(0).score, std::nullopt);
  EXPECT_EQ(read.corrections.at(0).reason, std::nullopt);

  // In turn: a total with a decimal point, no total, no corrections, a correction without options,
  // a repeated key, and text after the closing brace.
  for (const std::string& bad : {head + R"("total":75.0,"corrections":[]})",
                                head + R"("corrections":[]})",
                                head + R"("total":1})",
                                head + R"("total":1,"corrections":[{"questionId":"q","subject":"S",)"
                                       R"("kind":"obj","text":"t","status":"correct"}]})",
                                head + R"("total":1,"total":1,"corrections":[]})",
                                head + R"("total":1,"corrections":[]} x)"}) {
    EXPECT_NE(error_text([&] { read_result(bad); }), "") << bad;
  }
}

TEST(LetterRules, RightOptionAndOptionIndex) {
  auto q = testing::make_questions("Biology", {{.year = "2019"}}).front();
  struct Case {
    std::optional<std::string> answer;
    std::optional<std::int64_t> right;
    std::optional<std::int64_t> index;
  };
  // right_option takes the first letter after leading spaces, in either case, and ignores what
  // follows, but the letter must name one of the question's four options. option_index wants a
  // lone capital letter and knows no question, so it accepts E as 4 and refuses "b" and "d) four".
  // F is beyond both.
  const std::vector<Case> cases = {
      {"A", 0, 0},         {" B", 1, 1},   {"b", 1, std::nullopt}, {"d) four", 3, std::nullopt},
      {"E", std::nullopt, 4}, {"F", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt}, {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    q.answer = c.answer;
    EXPECT_EQ(right_option(q), c.right) << c.answer.value_or("(none)");
    if (c.answer) {
      EXPECT_EQ(option_index(*c.answer), c.index) << *c.answer;
    }
  }
}

}  // namespace
}  // namespace zelto::exam
