/*
 * Checks the rules for answering, moving and submitting, without a store or a clock. The step
 * functions take the JSON texts of a session row and a request, and either throw an error with a
 * text for the learner or return the new texts and position. error_text turns a throw into its
 * message and gives an empty string when nothing is thrown. Many tests share a paper of forty
 * questions that already holds one chosen option and one typed answer.
 */
#include "exam/steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exam/fixtures.h"
#include "util/text.h"

namespace zelto::exam {
namespace {

using testing::error_text;

// Gives the ids q0, q1 and so on in the stored JSON form. A count of 0 gives an empty paper.
std::string ids_json(std::size_t n) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < n; ++i) ids.push_back("q" + std::to_string(i));
  return write_question_ids(ids);
}

struct AnswerStep : ::testing::Test {
  // Must stay above stored, whose initialiser reads it: members are initialised in the order of
  // their declaration.
  std::string paper = ids_json(40);
  StoredProgress stored{.status = "in_progress",
                        .question_ids_json = paper,
                        .answers_json = R"({"q1":3})",
                        .typed_json = R"({"q2":"kept"})",
                        .current = 5};
};

TEST_F(AnswerStep, ChecksInOrderWithTheirTexts) {
  struct Case {
    std::string status;
    std::string question;
    std::optional<std::int64_t> option;
    std::string failure;
  };
  // The first row breaks all three rules and the third breaks two, so the text returned tells
  // which check runs first: status, then question, then option. "Q0" shows that ids are
  // case-sensitive, and options run from 0 to 4.
  const std::vector<Case> cases = {
      {"submitted", "zz", 9, "This exam has already been submitted."},
      {"auto_submitted", "q0", 1, "This exam has already been submitted."},
      {"in_progress", "Q0", 9, "That question is not in this exam."},
      {"in_progress", "q0", 5, "Not an option."},
      {"in_progress", "q0", -1, "Not an option."},
      {"in_progress", "q0", 4, ""},
  };
  for (const auto& c : cases) {
    stored.status = c.status;
    AnswerRequest request{
        .question_id = c.question, .option = c.option, .typed = "text", .current = 2};
    EXPECT_EQ(error_text([&] { answer_progress(stored, request); }), c.failure)
        << c.status << " " << c.question;
  }
}

TEST_F(AnswerStep, UnreadablePaperFailsWithReaderError) {
  stored.question_ids_json = "{";
  // The message comes from the JSON reader, so the test asks only that there is one.
  EXPECT_NE(error_text([&] { answer_progress(stored, {.question_id = "q0"}); }), "");
}

TEST_F(AnswerStep, OptionAndTypedAreBothStored) {
  // One request may carry both an option and a typed text. The text keeps its outer spaces, and
  // with no position given the stored 5 stays.
  auto progress = answer_progress(stored, {.question_id = "q0", .option = 4, .typed = "  word  "});
  EXPECT_EQ(parse_answers(progress.answers_json), (AnswerMap{{"q0", 4}, {"q1", 3}}));
  EXPECT_EQ(parse_typed(progress.typed_json), (TypedMap{{"q0", "  word  "}, {"q2", "kept"}}));
  EXPECT_EQ(progress.current, 5);

  // No option in the request means no change, not removal: q1 keeps its 3.
  auto keep = answer_progress(stored, {.question_id = "q1"});
  EXPECT_EQ(parse_answers(keep.answers_json), (AnswerMap{{"q1", 3}}));
}

TEST_F(AnswerStep, KeptProgressServesOnlyTheTextsItWasReadFrom) {
  state::LiveProgress kept;
  const auto first = answer_progress(stored, {.question_id = "q0", .option = 1}, kept);
  EXPECT_EQ(kept.answers_json, first.answers_json);
  // While the row holds what the step saved, the kept reading is used: a change made to it
  // alone shows in the next save.
  kept.answers["q9"] = 2;
  StoredProgress next = stored;
  next.answers_json = first.answers_json;
  next.typed_json = first.typed_json;
  const auto second = answer_progress(next, {.question_id = "q3", .option = 0}, kept);
  EXPECT_EQ(parse_answers(second.answers_json),
            (AnswerMap{{"q0", 1}, {"q1", 3}, {"q3", 0}, {"q9", 2}}));
  // A row changed since (by anything) is read afresh.
  next.answers_json = R"({"q5":4})";
  // The row's text no longer equals the kept text, so q0, q1 and the planted q9 must all be gone
  // from the result.
  const auto third = answer_progress(next, {.question_id = "q3", .option = 0}, kept);
  EXPECT_EQ(parse_answers(third.answers_json), (AnswerMap{{"q3", 0}, {"q5", 4}}));
  EXPECT_EQ(parse_typed(third.typed_json), (TypedMap{{"q2", "kept"}}));
  // The list of question ids is tied to its text in the same way. An old reading would still
  // accept q3.
  const std::string other_paper = R"(["z1"])";
  next.question_ids_json = other_paper;
  EXPECT_EQ(error_text([&] { answer_progress(next, {.question_id = "q3"}, kept); }),
            "That question is not in this exam.");
}

TEST_F(AnswerStep, BlankTypedRemovesTheEntry) {
  // The last value is the ideographic space, which is outside ASCII, so the blank test must know
  // Unicode spaces.
  for (const std::string blank : {"", "   ", " \n\t ", "\u3000"}) {
    auto progress = answer_progress(stored, {.question_id = "q2", .typed = blank});
    EXPECT_TRUE(parse_typed(progress.typed_json).empty()) << blank.size();
  }
  // Blank within the first 20000 characters counts as blank.
  const std::string long_blank = std::string(20000, ' ') + "tail";
  // The text is cut before it is tested for blankness. "tail" starts at character 20001 and falls
  // away, which leaves only spaces.
  auto progress = answer_progress(stored, {.question_id = "q2", .typed = long_blank});
  EXPECT_TRUE(parse_typed(progress.typed_json).empty());
}

TEST(TypedCut, CutsByCharacters) {
  EXPECT_EQ(typed_to_keep(std::string(25000, 'a'))->size(), 20000u);
  std::string accents;
  for (int i = 0; i < 25000; ++i) accents += "é";
  // Each accented letter takes two bytes in UTF-8, so 20000 characters are 40000 bytes. A cut by
  // bytes would keep half as many and could split a letter.
  const auto cut = typed_to_keep(accents);
  EXPECT_EQ(util::count_chars(*cut), 20000u);
  EXPECT_EQ(cut->size(), 40000u);
  EXPECT_EQ(typed_to_keep(" x "), " x ");
}

TEST_F(AnswerStep, CurrentIsClamped) {
  struct Case {
    std::optional<std::int64_t> given;
    std::int64_t stored;
    std::int64_t result;
  };
  // Forty questions make 39 the last index. A stored position is clamped too: 50 with nothing
  // given becomes 39.
  for (const Case& c : {Case{99, 0, 39}, Case{-3, 0, 0}, Case{std::nullopt, 7, 7},
                        Case{std::nullopt, 50, 39}, Case{39, 0, 39}}) {
    stored.current = c.stored;
    EXPECT_EQ(answer_progress(stored, {.question_id = "q0", .current = c.given}).current, c.result);
  }
}

TEST(MoveStep, IndexClamped) {
  // An empty paper has no last index, so the result is 0 and not -1.
  EXPECT_EQ(move_index(ids_json(0), 7), 0);
  EXPECT_EQ(move_index(ids_json(40), 99), 39);
  EXPECT_EQ(move_index(ids_json(40), -3), 0);
  EXPECT_EQ(move_index(ids_json(40), std::numeric_limits<std::int64_t>::min()), 0);
  EXPECT_NE(error_text([] { move_index("[1]", 0); }), "");
}

TEST(AnswerOutcomeTest, RemainingAndTimeUp) {
  struct Case {
    std::int64_t duration;
    double elapsed;
    double remaining;
    bool time_up;
  };
  // Reaching the duration exactly already counts as time up, and the remaining time does not go
  // below 0.
  for (const Case& c :
       {Case{1800, 100, 1700, false}, Case{1800, 1800, 0, true}, Case{1800, 4000, 0, true}}) {
    const auto outcome = answer_outcome(c.duration, c.elapsed);
    EXPECT_EQ(outcome.remaining_sec, c.remaining);
    EXPECT_EQ(outcome.time_up, c.time_up);
  }
  EXPECT_EQ(write_answer_outcome({1785.25, false}), R"({"remainingSec":1785.25,"timeUp":false})");
}

TEST(QuestionStep, PaperMembershipAndPresence) {
  auto pack = testing::make_pack("Biology", {{.year = "2019", .count = 2}});
  // "removed" is on the paper but in no pack. It passes the membership check and fails only when
  // its question is to be shown.
  const std::vector<std::string> ids = {"q0", "q1", "removed"};
  EXPECT_EQ(error_text([&] { require_in_paper(ids, "Q0"); }), "That question is not in this exam.");
  EXPECT_EQ(error_text([&] { require_in_paper(ids, "removed"); }), "");
  auto paper = questions_by_id({pack}, ids);
  EXPECT_EQ(question_for_display(paper, "q1").id, "q1");
  EXPECT_EQ(error_text([&] { question_for_display(paper, "removed"); }),
            "Question not on this computer.");
}

TEST(SubmitRules, StatusAndCappedTime) {
  EXPECT_EQ(finish_status(true), "auto_submitted");
  EXPECT_EQ(finish_status(false), "submitted");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(capped_time_used(7300, 7200), 7260);
  EXPECT_EQ(capped_time_used(100.5, 7200), 100.5);
  // Comparisons with NaN are false, so a plain minimum could let it through. It must come out as
  // the cap, 7200 + 60 = 7260.
  EXPECT_EQ(capped_time_used(nan, 7200), 7260);
}

}  // namespace
}  // namespace zelto::exam
