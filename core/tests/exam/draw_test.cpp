/*
 * Checks how an exam paper is put together: the rules for picked subjects, the shuffle, the choice
 * of questions from each pack and the time allowed. Packs are built in memory with numbered ids,
 * and the random bytes come from a script that gives zeros once it is used up, so exact orders can
 * be expected. The tests go from the single steps to draw_paper, which looks up each subject's
 * pack and joins the selections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "exam/fixtures.h"
#include "exam/draw.h"

namespace zelto::exam {
namespace {

using testing::make_pack;
using testing::QuestionSpec;
using testing::error_text;
using testing::swap_bytes;

ExamConfig config_of(ExamKind exam, std::vector<std::string> subjects,
                     std::optional<std::string> year = std::nullopt, bool with_theory = false) {
  return ExamConfig{.surface = "me",
                    .exam = exam,
                    .subjects = std::move(subjects),
                    .year = std::move(year),
                    .with_theory = with_theory};
}

// check_subjects reports one failure, so the order of its rules is part of the result: no
// subjects, then a repeated one, then the limit of the exam kind, then English among four.
TEST(SubjectRules, FirstFailingRuleInOrder) {
  const std::string en = "English Language";
  struct Case {
    ExamKind exam;
    std::vector<std::string> subjects;
    std::optional<std::string> failure;
  };
  // Several lists break two rules to fix that order: five JAMB subjects with A twice report the
  // repeat, not the limit of 4. The name of English must match in letter case too, so "english
  // language" does not count.
  const std::vector<Case> cases = {
      {ExamKind::Jamb, {}, "Pick at least one subject."},
      {ExamKind::Waec, {}, "Pick at least one subject."},
      {ExamKind::Waec, {"Physics", "Physics"}, "A subject is picked twice."},
      {ExamKind::Jamb, {"A", "B", "C", "D", "A"}, "A subject is picked twice."},
      {ExamKind::Waec, {"Physics", "Chemistry"}, "WAEC practice is one subject at a time."},
      {ExamKind::Waec, {"Physics"}, std::nullopt},
      {ExamKind::Jamb, {en, "A", "B", "C", "D"}, "Pick up to 4 subjects."},
      {ExamKind::Ai, {en, "A", "B", "C", "D"}, "Pick up to 4 subjects."},
      {ExamKind::Jamb, {"A", "B", "C", "D"},
       "With 4 subjects, English Language must be one of them, like in JAMB."},
      {ExamKind::Ai, {"A", "B", "C", "english language"},
       "With 4 subjects, English Language must be one of them, like in JAMB."},
      {ExamKind::Jamb, {"A", "B", en, "D"}, std::nullopt},
      {ExamKind::Jamb, {"A", "B", "C"}, std::nullopt},
      {ExamKind::Ai, {"A"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_subjects(config_of(c.exam, c.subjects)), c.failure)
        << json_text(c.exam) << " with " << c.subjects.size() << " subjects";
  }
}

// The shuffle goes from the last position down to 1 and swaps position i with a random number mod
// (i + 1), taking eight bytes each time. Here [0,1,2,3] becomes [0,3,2,1], then [2,3,0,1], and the
// last step swaps position 1 with itself.
TEST(Shuffle, ScriptedBytesGiveExactPermutation) {
  std::vector<int> items = {0, 1, 2, 3};
  // i=3: 5 mod 4 = 1; i=2: 0 mod 3 = 0; i=1: (2^64-1) mod 2 = 1.
  auto bytes = swap_bytes({5, 0, 0xFFFFFFFFFFFFFFFFull});
  bytes.push_back(0xAB);  // must be left unread
  util::ScriptedRandom random(bytes);
  shuffle(items, random);
  EXPECT_EQ(items, (std::vector<int>{2, 3, 0, 1}));
  // Three swaps use 24 bytes, so the next byte read must be the extra one.
  std::uint8_t next = 0;
  random.fill(std::span(&next, 1));
  EXPECT_EQ(next, 0xAB);
}

TEST(Shuffle, BytesAreLittleEndian) {
  std::vector<int> items = {0, 1, 2};
  // Only the most significant byte set: 2^56 mod 3 = 1 swaps positions 2 and 1; then 0 at i=1.
  util::ScriptedRandom random({0, 0, 0, 0, 0, 0, 0, 1});
  // The script holds eight bytes, enough for the first swap; the second takes the zeros that
  // follow its end. The steps are [0,1,2], [0,2,1], [2,0,1].
  shuffle(items, random);
  EXPECT_EQ(items, (std::vector<int>{2, 0, 1}));
}

// A list of n items needs n - 1 swaps, so one item needs none, and an empty list must not count
// below zero.
TEST(Shuffle, ShortListsUseNoBytes) {
  util::ScriptedRandom random({7});
  std::vector<int> none;
  std::vector<int> one = {1};
  shuffle(none, random);
  shuffle(one, random);
  std::uint8_t next = 0;
  random.fill(std::span(&next, 1));
  EXPECT_EQ(next, 7);
}

std::vector<std::string> years_of(const std::vector<const OpenQuestion*>& qs) {
  std::vector<std::string> out;
  for (const auto* q : qs) out.push_back(q->year);
  return out;
}

TEST(PickQuestions, YearFirstThenOtherYears) {
  util::ScriptedRandom random;
  struct Case {
    int of_year;
    int others;
    std::size_t expect_of_year;
    std::size_t expect_total;
  };
  // A JAMB subject other than English takes up to 40 questions. With 30 of the year, 10 others
  // fill up; with 55, the year alone gives 40; with 5 and 10, all 15 are taken and the paper stays
  // short.
  for (const Case& c : {Case{30, 170, 30, 40}, Case{55, 145, 40, 40}, Case{5, 10, 5, 15}}) {
    // The other years stand on both sides of 2019 in the pack, so taking questions in pack order
    // would not pass.
    auto pack = make_pack("Biology", {{.year = "2015", .count = c.others / 2},
                                      {.year = "2019", .count = c.of_year},
                                      {.year = "2020", .count = c.others - c.others / 2}});
    auto picked = select_questions(ExamKind::Jamb, "Biology", "2019", false, *pack, random);
    ASSERT_EQ(picked.size(), c.expect_total) << c.of_year;
    auto years = years_of(picked);
    // Splits the list at the first question of another year. If there is none, this is the end:
    // the distance is then the full 40 and the check of the rest passes on an empty range.
    const auto first_other = std::ranges::find_if(years, [](auto& y) { return y != "2019"; });
    EXPECT_EQ(static_cast<std::size_t>(first_other - years.begin()), c.expect_of_year);
    EXPECT_TRUE(std::all_of(first_other, years.end(), [](auto& y) { return y != "2019"; }));
  }
}

TEST(PickQuestions, FewerThanCountGivesAllShuffled) {
  // Zero bytes swap each position with the first: [a,b,c] becomes [b,c,a].
  util::ScriptedRandom random;
  auto pack = make_pack("Biology", {{.year = "2019", .count = 3}});
  auto picked = select_questions(ExamKind::Jamb, "Biology", std::nullopt, false, *pack, random);
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(picked[0]->id, "q1");
  EXPECT_EQ(picked[1]->id, "q2");
  EXPECT_EQ(picked[2]->id, "q0");
}

// English gives 60 questions and each other subject 40, hence 140. Every pack holds more than its
// share, so these limits decide the total, not the packs.
TEST(DrawPaper, EnglishFirstWithItsCountsAndTheConfigKeepsPickedOrder) {
  std::map<std::string, std::shared_ptr<const OpenedPack>> packs = {
      {"jamb:Biology", make_pack("Biology", {{.year = "2019", .count = 50}}, "b")},
      {"jamb:English Language", make_pack("English Language", {{.year = "2019", .count = 70}}, "e")},
      {"jamb:Chemistry", make_pack("Chemistry", {{.year = "2019", .count = 45}}, "c")},
  };
  const auto config = config_of(ExamKind::Jamb, {"Biology", "English Language", "Chemistry"});
  util::ScriptedRandom random;
  // Packs are asked for by exam kind and subject, such as "jamb:Biology"; at() throws if
  // draw_paper asks for any other id.
  auto paper = draw_paper(config, [&](const std::string& id) { return packs.at(id); }, random);
  ASSERT_EQ(paper.questions.size(), 140u);
  std::vector<std::string> subjects;
  // Notes a subject each time it changes, so a subject split into two blocks would appear twice
  // and fail the comparison.
  for (const auto* q : paper.questions) {
    if (subjects.empty() || subjects.back() != q->subject) subjects.push_back(q->subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"English Language", "Biology", "Chemistry"}));
  EXPECT_EQ(std::ranges::count(paper.questions, std::string("English Language"),
                               [](auto* q) { return q->subject; }),
            60);
  // English is moved to the front in the paper alone; the configuration still has the learner's
  // order.
  EXPECT_EQ(config.subjects.front(), "Biology");
  EXPECT_EQ(question_ids(paper).size(), 140u);
}

TEST(DrawPaper, FailureTextsNameTheSubject) {
  util::ScriptedRandom random;
  // JAMB papers use objective questions only, so a pack of theory questions counts as having none.
  auto theory_only = make_pack("Physics", {{.year = "2019", .kind = "theory", .count = 3}});
  // A null pack means that the subject is not downloaded.
  auto lookup = [&](const std::string& id) -> std::shared_ptr<const OpenedPack> {
    return id == "jamb:Physics" ? theory_only : nullptr;
  };
  // Both subjects would fail, and the one picked first is named. Swapping them in the next check
  // therefore changes the message.
  EXPECT_EQ(error_text([&] { draw_paper(config_of(ExamKind::Jamb, {"Physics", "Art"}), lookup, random); }),
            "No Physics questions are on this computer for that year. Download the questions first.");
  EXPECT_EQ(error_text([&] { draw_paper(config_of(ExamKind::Jamb, {"Art", "Physics"}), lookup, random); }),
            "Art is not downloaded on this computer yet.");
  // draw_paper applies the subject rules itself, before it looks for a pack.
  EXPECT_EQ(error_text([&] { draw_paper(config_of(ExamKind::Jamb, {}), lookup, random); }),
            "Pick at least one subject.");
}

TEST(WaecTheory, YearsAndCounts) {
  // Theory: q60-q63 of 2018, q124-q139 of 2020; 2019 has none.
  auto maths = make_pack("Mathematics", {{.year = "2018", .count = 60},
                                         {.year = "2018", .kind = "theory", .count = 4},
                                         {.year = "2019", .count = 60},
                                         {.year = "2020", .kind = "theory", .count = 16}});
  // Theory: q60-q75 of 2020.
  auto english = make_pack("English Language", {{.year = "2018", .count = 60},
                                                {.year = "2020", .kind = "theory", .count = 16}});
  // Lists the ids from q(from) to q(to), both ends included.
  auto ids = [](int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("q" + std::to_string(i));
    return out;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The theory member holds the exact ids expected after the 50 objective questions, in order.
  struct Case {
    const OpenedPack* pack;
    std::string subject;
    std::optional<std::string> year;
    std::vector<std::string> theory;
  };
  // Zero random bytes turn [t0, t1, ..., tn] into [t1, ..., tn, t0] before the first are taken.
  const std::vector<Case> cases = {
      {maths.get(), "Mathematics", "2018", ids(60, 63)},
      {maths.get(), "Mathematics", "2019", join(ids(61, 63), ids(124, 130))},
      {maths.get(), "Mathematics", std::nullopt, join(ids(60, 63), ids(124, 139))},
      {english.get(), "English Language", "2019", ids(61, 66)},
  };
  // If the year has theory, all of it is used in pack order, as q60 to q63 for 2018. If it has
  // none, theory of all years is shuffled and cut to 10 for Mathematics or 6 for English: for 2019
  // that gives q61 to q63 and q124 to q130. Without a year all 20 are used, uncut and unshuffled.
  for (const auto& c : cases) {
    util::ScriptedRandom random;
    auto selection = select_questions(ExamKind::Waec, c.subject, c.year, true, *c.pack, random);
    ASSERT_EQ(selection.size(), 50 + c.theory.size()) << c.subject << " " << c.year.value_or("-");
    std::vector<std::string> theory_ids;
    for (std::size_t i = 0; i < selection.size(); ++i) {
      EXPECT_EQ(selection[i]->kind, i < 50 ? "obj" : "theory");
      if (i >= 50) theory_ids.push_back(selection[i]->id);
    }
    EXPECT_EQ(theory_ids, c.theory) << c.subject << " " << c.year.value_or("-");
  }
  util::ScriptedRandom random;
  // Theory needs both the flag and WAEC: without the flag only the 50 objective questions remain,
  // and JAMB ignores the flag and gives its 40.
  EXPECT_EQ(select_questions(ExamKind::Waec, "Mathematics", "2018", false, *maths, random).size(), 50u);
  EXPECT_EQ(select_questions(ExamKind::Jamb, "Mathematics", "2018", true, *maths, random).size(), 40u);
}

// Predicted questions come first, up to 45, then up to 15 plain ones of 2027, then any other
// objective ones until there are 60. Here that is 30 + 15 + 15. The fill may pick more plain 2027
// questions, so their number is only a minimum.
TEST(AiSelection, EnglishMixesPredictedPlainAndFill) {
  auto pack = make_pack("English Language", {{.year = "2027", .is_ai = true, .count = 30},
                                             {.year = "2027", .count = 20},
                                             {.year = "2010", .count = 50},
                                             {.year = "2010", .kind = "theory", .count = 5}});
  util::ScriptedRandom random;
  // The second round asks for 2010 and expects the same mix: the picked year does not matter for
  // this kind, and the theory flag adds nothing.
  for (const auto& year : {std::optional<std::string>{}, std::optional<std::string>{"2010"}}) {
    auto selection = select_questions(ExamKind::Ai, "English Language", year, true, *pack, random);
    ASSERT_EQ(selection.size(), 60u);
    std::set<std::string> ids;
    int predicted = 0;
    int plain_2027 = 0;
    for (const auto* q : selection) {
      ids.insert(q->id);
      EXPECT_EQ(q->kind, "obj");
      predicted += q->is_ai;
      plain_2027 += !q->is_ai && q->year == "2027";
    }
    // The fill draws from questions that the first two steps may have taken, so no id may occur
    // twice.
    EXPECT_EQ(ids.size(), 60u);
    EXPECT_EQ(predicted, 30);
    EXPECT_GE(plain_2027, 15);
  }
}

TEST(AiSelection, EnglishCapsPredictedAndPlain) {
  auto pack = make_pack("English Language", {{.year = "2027", .is_ai = true, .count = 50},
                                             {.year = "2027", .count = 20},
                                             {.year = "2010", .count = 50}});
  util::ScriptedRandom random;
  auto selection = select_questions(ExamKind::Ai, "English Language", std::nullopt, false, *pack, random);
  ASSERT_EQ(selection.size(), 60u);
  // 50 predicted and 20 plain ones are available; the limits of 45 and 15 already make 60, so
  // nothing is filled from 2010.
  EXPECT_EQ(std::ranges::count_if(selection, [](auto* q) { return q->is_ai; }), 45);
  EXPECT_EQ(std::ranges::count_if(selection, [](auto* q) { return q->year == "2027" && !q->is_ai; }), 15);
}

TEST(AiSelection, OtherSubjectsPreferPredicted) {
  util::ScriptedRandom random;
  auto plain = make_pack("Biology", {{.year = "2010", .count = 30}, {.year = "2011", .count = 30}});
  // Without predicted questions all years are used up to 40, although 2011 alone has just 30.
  EXPECT_EQ(select_questions(ExamKind::Ai, "Biology", "2011", false, *plain, random).size(), 40u);
  auto mixed = make_pack("Biology", {{.year = "2010", .count = 30}, {.year = "2027", .is_ai = true, .count = 12}});
  auto selection = select_questions(ExamKind::Ai, "Biology", std::nullopt, false, *mixed, random);
  // As soon as there are predicted questions, only these are used: 12 make the whole paper, and
  // the 30 plain ones do not fill it up.
  ASSERT_EQ(selection.size(), 12u);
  EXPECT_TRUE(std::ranges::all_of(selection, [](auto* q) { return q->is_ai; }));
}

// JAMB and the AI kind give 1800 seconds per subject, with no subjects counted as one, and ignore
// theory. WAEC gives 3600, or 10800 with theory; a mathematics subject gets 5400, or 14400 with
// theory.
TEST(Duration, Table) {
  struct Case {
    ExamKind exam;
    std::vector<std::string> subjects;
    bool theory;
    std::int64_t seconds;
  };
  // The mathematics names match in any letter case but are not trimmed, and they count only as the
  // single subject, so " Mathematics" and the pair with Physics get the usual 3600. The function
  // does not check the subject rules, so lists that no paper could use still get a time.
  const std::vector<Case> cases = {
      {ExamKind::Jamb, {"A", "B", "C"}, false, 5400},
      {ExamKind::Ai, {}, false, 1800},
      {ExamKind::Jamb, {"A"}, true, 1800},
      {ExamKind::Waec, {"further mathematics"}, true, 14400},
      {ExamKind::Waec, {"MATHEMATICS"}, false, 5400},
      {ExamKind::Waec, {"Physics"}, true, 10800},
      {ExamKind::Waec, {"Physics"}, false, 3600},
      {ExamKind::Waec, {}, false, 3600},
      {ExamKind::Waec, {"Physics", "Mathematics"}, false, 3600},
      {ExamKind::Waec, {" Mathematics"}, false, 3600},
  };
  for (const auto& c : cases) {
    auto config = config_of(c.exam, c.subjects, std::nullopt, c.theory);
    EXPECT_EQ(duration_secs(config), c.seconds) << json_text(c.exam) << " " << c.subjects.size();
  }
}

}  // namespace
}  // namespace zelto::exam
