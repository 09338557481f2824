/*
 * Checks how a stored session becomes the view sent to a client. Question ids are matched with the
 * opened packs, the answer texts are parsed, the remaining time is worked out, and the result is
 * written as JSON. The tests take these steps one by one and then compare whole JSON texts, so a
 * change in key order, nulls or number format fails. Stored answers or results that do not read
 * are treated as absent, so the session can still be shown.
 */
#include <gtest/gtest.h>

#include <limits>

#include "exam/fixtures.h"
#include "exam/view.h"

namespace zelto::exam {
namespace {

using testing::make_pack;

TEST(RemainingSec, Rules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string status;
    std::int64_t duration;
    double elapsed;
    double remaining;
  };
  // Time remains only for the exact status "in_progress"; the capital letter in the last row is
  // enough to give 0. Elapsed time beyond the duration and NaN also give 0, so a client does not
  // see a negative or unreadable number.
  const std::vector<Case> cases = {
      {"in_progress", 1800, 14.75, 1785.25}, {"in_progress", 1800, 1800, 0},
      {"in_progress", 1800, 2500, 0},        {"submitted", 1800, 10, 0},
      {"auto_submitted", 1800, 0, 0},        {"in_progress", 1800, nan, 0},
      {"In_progress", 1800, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remaining_sec(c.status, c.duration, c.elapsed), c.remaining)
        << c.status << " " << c.elapsed;
  }
}

TEST(QuestionsById, LaterPackWinsDuplicatesOnceMissingSkipped) {
  auto first = make_pack("Biology", {{.year = "2019", .count = 3}}, "q");
  auto second = make_pack("Chemistry", {{.year = "2019", .count = 2}}, "q");  // q0, q1 again
  // q0 and q1 are in both packs and come from the later one, Chemistry, while q2 exists only in
  // Biology. The second q2 and the unknown "gone" are dropped, and the order is that of the ids,
  // not of the packs.
  auto paper = questions_by_id({first, nullptr, second}, {"q2", "q0", "gone", "q2", "q1"});
  std::vector<std::string> seen;
  for (const auto* q : paper.questions) seen.push_back(q->id + "/" + q->subject);
  EXPECT_EQ(seen, (std::vector<std::string>{"q2/Biology", "q0/Chemistry", "q1/Chemistry"}));
  // The null entry is skipped and not counted.
  EXPECT_EQ(paper.packs.size(), 2u);
}

TEST(TakeQuestionsInOrder, FirstPlaceOnceMissingSkipped) {
  const auto pack = make_pack("Biology", {{.year = "2019", .count = 3}}, "q");
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> in_map;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {"paper order, not map order", {"q2", "q0", "q1"}, {"q0", "q1", "q2"}, {"q2", "q0", "q1"}},
      {"an id twice: once, first place", {"q1", "q0", "q1"}, {"q0", "q1"}, {"q1", "q0"}},
      {"an id with no question skipped", {"gone", "q0", "q9"}, {"q0"}, {"q0"}},
      {"no ids", {}, {"q0"}, {}},
      {"empty map", {"q0"}, {}, {}},
  };
  for (const auto& c : cases) {
    // Built anew for each case because the call below takes the map by move.
    QuestionMap by_id;
    // The result of find is used without a check, so in_map may name only q0 to q2, the ids this
    // pack has.
    for (const auto& id : c.in_map) by_id.emplace(pack->find(id)->id, pack->find(id));
    std::vector<std::string> taken;
    for (const auto* q : take_questions_in_order(c.ids, std::move(by_id))) taken.push_back(q->id);
    EXPECT_EQ(taken, c.taken) << c.name;
  }
}

// One value of the wrong type empties the whole map instead of dropping that entry. A number in
// quotes is not converted and 1.5 is not rounded. Typed texts keep their spaces when read.
TEST(AnswerMaps, UnreadableTextsGiveEmptyMaps) {
  EXPECT_EQ(parse_answers(R"({"a":1,"b":4})"), (AnswerMap{{"a", 1}, {"b", 4}}));
  EXPECT_TRUE(parse_answers("not json").empty());
  EXPECT_TRUE(parse_answers(R"({"a":"1"})").empty());
  EXPECT_TRUE(parse_answers(R"({"a":1.5})").empty());
  EXPECT_TRUE(parse_answers("[]").empty());
  EXPECT_EQ(parse_typed(R"({"a":" x "})"), (TypedMap{{"a", " x "}}));
  EXPECT_TRUE(parse_typed(R"({"a":1})").empty());
}

struct ViewFixture : ::testing::Test {
  // Ids run on across the groups: q0 is the objective question and q1 the theory one.
  std::shared_ptr<const OpenedPack> pack =
      make_pack("Biology", {{.year = "2019", .count = 1}, {.year = "2019", .kind = "theory", .count = 1}});
  ExamConfig config{.surface = "learn",
                    .exam = ExamKind::Waec,
                    .subjects = {"Biology"},
                    .year = std::nullopt,
                    .with_theory = true,
                    .competition_id = "c1",
                    .competition_name = "Mock"};
  SessionFacts facts{.id = "s1",
                     .answers_json = R"({"q0":2})",
                     .typed_json = "{}",
                     .current = 1,
                     .started_at = "2026-01-02T03:04:05.678Z",
                     .duration_sec = 1800,
                     .status = "in_progress"};
};

TEST_F(ViewFixture, JsonHasAllKeysInOrder) {
  auto paper = questions_by_id({pack}, {"q0", "q1"});
  const auto view = session_view(facts, config, paper, 14.75);
  // Questions appear here with id, subject and kind, without their text or options. Unset values
  // such as seatId and submittedAt are written as null, and remainingSec is 1800 - 14.75 =
  // 1785.25.
  EXPECT_EQ(write_session_view(view),
            R"({"id":"s1","config":{"surface":"learn","exam":"waec","subjects":["Biology"],)"
            R"("year":null,"withTheory":true,"competitionId":"c1","competitionName":"Mock"},)"
            R"("questions":[{"id":"q0","subject":"Biology","kind":"obj"},)"
            R"({"id":"q1","subject":"Biology","kind":"theory"}],"answers":{"q0":2},"typed":{},)"
            R"("current":1,"startedAt":"2026-01-02T03:04:05.678Z","durationSec":1800,)"
            R"("remainingSec":1785.25,"status":"in_progress","submittedAt":null,"result":null,)"
            R"("displayName":"","username":"","seatId":null,"correctionsNeedInternet":false,"seq":0})");
}

TEST_F(ViewFixture, FinishedSessionShowsStoredResultAndNoTimeLeft) {
  const std::string result =
      R"({"bySubject":[],"total":0,"outOf":0,"correct":0,"wrong":0,"unanswered":0,)"
      R"("theoryPending":0,"corrections":[]})";
  facts.status = "submitted";
  facts.submitted_at = "2026-01-02T04:00:00.000Z";
  facts.result_json = result;
  facts.display_name = "Ada Obi";
  facts.username = "ada";
  facts.seat_id = "seat-1";
  // Unreadable answers must not hide a finished exam: the view shows an empty object in their
  // place.
  facts.answers_json = "not json";
  // Without a competition both keys vanish from the config, unlike year, which stays as null.
  config.competition_id.reset();
  config.competition_name.reset();
  // The only pack is null, so q0 has no question and the list comes out empty.
  auto paper = questions_by_id({nullptr}, {"q0"});
  // 10 elapsed seconds would leave 1790 in a running exam. The submitted status makes it 0,
  // written as 0.0 because the field is a double.
  const auto view = session_view(facts, config, paper, 10);
  EXPECT_EQ(write_session_view(view),
            R"({"id":"s1","config":{"surface":"learn","exam":"waec","subjects":["Biology"],)"
            R"("year":null,"withTheory":true},"questions":[],"answers":{},"typed":{},)"
            R"("current":1,"startedAt":"2026-01-02T03:04:05.678Z","durationSec":1800,)"
            R"("remainingSec":0.0,"status":"submitted","submittedAt":"2026-01-02T04:00:00.000Z",)"
            R"("result":)" + result +
                R"(,"displayName":"Ada Obi","username":"ada","seatId":"seat-1",)"
                R"("correctionsNeedInternet":false,"seq":0})");

  facts.result_json = R"({"total":1})";
  // A stored result that lacks fields counts as no result; the view is still built and nothing is
  // thrown.
  EXPECT_EQ(session_view(facts, config, paper, 10).result, std::nullopt);
}

TEST(QuestionViewJson, CarriesNoAnswer) {
  auto pack = make_pack("Biology", {{.year = "2019"}});
  const auto view = question_view(pack->questions.front());
  // The exact text guards what a learner may see: a key giving the right option would make this
  // comparison fail. A question without a picture has a null imageUrl.
  EXPECT_EQ(write_question_view(view),
            R"({"id":"q0","subject":"Biology","kind":"obj","text":"Question q0",)"
            R"("options":["one","two","three","four"],"imageUrl":null})");
}

}  // namespace
}  // namespace zelto::exam
