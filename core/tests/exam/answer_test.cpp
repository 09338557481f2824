/*
 * Checks what record_answer and move_to_question leave in a session's stored row: options, typed
 * texts, position, time used and request numbers. Each test begins with a new learner session over
 * the five Biology questions b0 to b4, sends requests to it, then reads the row back with row()
 * and compares. The clock is manual and moves through advance(), so remaining and used seconds can
 * be checked exactly. Later tests send requests from several threads, repeat old numbered
 * requests, and check what session_question shows with and without the picture file and the pack.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "exam/engine_fixture.h"
#include "packs/packs.h"
#include "state.h"

namespace zelto::exam {
namespace {

using namespace std::chrono_literals;

class AnswerTest : public testing::EngineTest {
 protected:
  std::string session;

  // The pack has to be stored before the start, and under the name "Biology", the subject
  // start_learner asks for by default.
  void SetUp() override {
    store_jamb("Biology", 5, "b");
    session = start_learner("A").id;
  }

  // Passes no request number, so the call counts as unnumbered and is not dropped as a late copy.
  AnswerOutcome answer(std::string question, std::optional<std::int64_t> option,
                       std::optional<std::string> typed = std::nullopt,
                       std::optional<std::int64_t> current = std::nullopt) {
    return run(record_answer(app, session, std::move(question), option, std::move(typed), current));
  }

  // Gives "no error" when the request is accepted, so a missing refusal also fails the comparison.
  std::string answer_error(std::string question, std::optional<std::int64_t> option,
                           std::optional<std::string> typed = std::nullopt,
                           std::optional<std::int64_t> current = std::nullopt) {
    return error_of(
        record_answer(app, session, std::move(question), option, std::move(typed), current));
  }
};

TEST_F(AnswerTest, RecordsOptionTypedTextPositionAndTimeUsed) {
  advance(30s);
  auto outcome = answer("b1", 4, std::string(" two words "), 3);
  // The exam lasts 1800 seconds, so 30 seconds in leaves 1770.
  EXPECT_EQ(outcome.remaining_sec, 1770);
  EXPECT_FALSE(outcome.time_up);
  auto stored = row(session);
  EXPECT_EQ(parse_answers(stored.answers_json), (AnswerMap{{"b1", 4}}));
  // The outer spaces are kept as typed; only a wholly blank text counts as removal.
  EXPECT_EQ(parse_typed(stored.typed_json), (TypedMap{{"b1", " two words "}}));
  EXPECT_EQ(stored.current, 3);
  EXPECT_EQ(stored.time_used_sec, 30);

  // No option keeps the earlier one; a blank typed text removes the typed entry; current is
  // clamped.
  answer("b1", std::nullopt, std::string(" \n "), 99);
  stored = row(session);
  EXPECT_EQ(parse_answers(stored.answers_json), (AnswerMap{{"b1", 4}}));
  EXPECT_EQ(stored.typed_json, "{}");
  // Five questions have positions 0 to 4, so 99 becomes 4.
  EXPECT_EQ(stored.current, 4);
}

TEST_F(AnswerTest, RefusedAnswersStoreNothing) {
  answer("b0", 2, std::nullopt, 1);
  const auto before = row(session);
  // Options 0 to 4 are accepted, so 5 and -1 lie just outside. This call also carries a typed text
  // and a new position, and the whole-row comparison below shows that neither is saved when the
  // option is refused.
  EXPECT_EQ(answer_error("b0", 5, std::string("x"), 3), "Not an option.");
  EXPECT_EQ(answer_error("b0", -1), "Not an option.");
  // Question ids are compared by case: the session holds "b0", not "B0".
  EXPECT_EQ(answer_error("B0", 1), "That question is not in this exam.");
  EXPECT_EQ(error_of(record_answer(app, "nope", "b0", 1, std::nullopt, std::nullopt)),
            "Exam not found.");
  EXPECT_EQ(row(session), before);

  run(submit_session(app, session, false));
  const auto finished = row(session);
  EXPECT_EQ(answer_error("b0", 1), "This exam has already been submitted.");
  run(move_to_question(app, session, 3));  // accepted, changes nothing
  EXPECT_EQ(row(session), finished);
  EXPECT_EQ(error_of(move_to_question(app, "nope", 1)), "Exam not found.");
}

TEST_F(AnswerTest, AfterARestartTheFirstAnswerRestartsTheClockAndAMoveDoesNot) {
  // Dropping the live timer leaves the session as a restart does: the row is still stored, but
  // nothing in memory is counting its time.
  state::stop_timer(app.live, session);
  exec("UPDATE Session SET timeUsedSec = 100");
  advance(50s);
  run(move_to_question(app, session, -3));
  // The 50 seconds passed with no timer running, so they are not added to the stored 100.
  EXPECT_EQ(row(session).time_used_sec, 100);
  // A position below the first question is clamped to 0.
  EXPECT_EQ(row(session).current, 0);
  // The last argument is what comes back when the session has no timer, so -1 shows that the move
  // did not start one.
  EXPECT_EQ(state::timer_elapsed(app.live, session, -1), -1);

  // This starts the timer again on top of the stored 100 seconds. The move 10 seconds later saves
  // 100 + 10 = 110; the 50 seconds before the answer stay uncounted.
  answer("b0", 1);
  advance(10s);
  run(move_to_question(app, session, 2));
  EXPECT_EQ(row(session).time_used_sec, 110);
  EXPECT_EQ(row(session).current, 2);
}

TEST_F(AnswerTest, AnAnswerAfterTheTimeIsUpIsStoredAndSaysSo) {
  // Exactly the whole length of the exam: zero seconds left already counts as time up, yet the
  // answer is kept.
  advance(1800s);
  auto outcome = answer("b2", 0);
  EXPECT_EQ(outcome.remaining_sec, 0);
  EXPECT_TRUE(outcome.time_up);
  EXPECT_EQ(parse_answers(row(session).answers_json), (AnswerMap{{"b2", 0}}));
}

// All answers of a session share one JSON text in its row, so two requests that read it together
// and then wrote would lose one choice. Each round shifts every option by one (b4 gets 4 in round
// 0 and 0 in round 1), so a lost write shows up as the previous round's value.
TEST_F(AnswerTest, ConcurrentAnswersToOneSessionAreAllKept) {
  for (int round = 0; round < 5; ++round) {
    std::vector<std::future<AnswerOutcome>> pending;
    for (int q = 0; q < 5; ++q) {
      pending.push_back(std::async(std::launch::async, [this, q, round] {
        return answer("b" + std::to_string(q), (q + round) % 5);
      }));
    }
    // Waits for every thread before the row is read, and rethrows an error from any of them.
    for (auto& p : pending) p.get();
    AnswerMap expected;
    for (int q = 0; q < 5; ++q) expected["b" + std::to_string(q)] = (q + round) % 5;
    EXPECT_EQ(parse_answers(row(session).answers_json), expected) << "round " << round;
  }
  // A session's lock entry goes away once its requests are done, so the map does not grow with the
  // number of sessions.
  EXPECT_EQ(app.session_locks.size(), 0u);
}

TEST_F(AnswerTest, AnAnswerRacingAMoveKeepsBoth) {
  for (int round = 0; round < 10; ++round) {
    const auto question = "b" + std::to_string(round % 5);
    // Runs through 1 to 4, so each round moves to a different position than the round before. The
    // racing answer carries no position, which leaves the move as the only source of the expected
    // value.
    const std::int64_t index = round % 4 + 1;
    auto answered = std::async(std::launch::async, [&] { return answer(question, round % 5); });
    auto moved =
        std::async(std::launch::async, [&] { run(move_to_question(app, session, index)); });
    // Both results are collected inside the round because the threads hold references to its local
    // variables.
    answered.get();
    moved.get();
    auto stored = row(session);
    EXPECT_EQ(parse_answers(stored.answers_json).at(question), round % 5) << "round " << round;
    EXPECT_EQ(stored.current, index) << "round " << round;
  }
}

// Late copies of older requests arrive after newer ones; each question keeps its highest-numbered
// choice and the position its highest-numbered move, while unnumbered requests still count.
TEST_F(AnswerTest, ALateCopyOfAnOlderChoiceChangesNothing) {
  // One request and the full state expected after it. The last three fields are cumulative, so a
  // step inserted or reordered changes what the later ones must expect.
  struct Step {
    const char* what;
    const char* question;  // empty: a move
    std::optional<std::int64_t> option;
    std::optional<std::string> typed;
    std::optional<std::int64_t> current;  // a move's index
    std::optional<std::int64_t> seq;
    AnswerMap answers;
    TypedMap typed_after;
    std::int64_t current_after;
  };
  // Questions and the position are numbered separately. After the first step b1 and the position
  // both hold 5. Request 4 is then new for b2, so its option is stored, but it is old for the
  // position, which stays at 1 instead of going to 2.
  const std::vector<Step> steps = {
      {"first choice", "b1", 2, std::nullopt, 1, 5, {{"b1", 2}}, {}, 1},
      {"a late copy of an older choice", "b1", 0, std::nullopt, 0, 3, {{"b1", 2}}, {}, 1},
      {"its own copy again", "b1", 0, std::nullopt, 0, 5, {{"b1", 2}}, {}, 1},
      {"an older number on another question",
       "b2",
       3,
       std::nullopt,
       2,
       4,
       {{"b1", 2}, {"b2", 3}},
       {},
       1},
      {"a typed answer",
       "b3",
       std::nullopt,
       "new",
       3,
       7,
       {{"b1", 2}, {"b2", 3}},
       {{"b3", "new"}},
       3},
      {"a late typed answer",
       "b3",
       std::nullopt,
       "old",
       0,
       6,
       {{"b1", 2}, {"b2", 3}},
       {{"b3", "new"}},
       3},
      {"a late move",
       "",
       std::nullopt,
       std::nullopt,
       0,
       6,
       {{"b1", 2}, {"b2", 3}},
       {{"b3", "new"}},
       3},
      {"a newer move",
       "",
       std::nullopt,
       std::nullopt,
       4,
       8,
       {{"b1", 2}, {"b2", 3}},
       {{"b3", "new"}},
       4},
      {"an unnumbered choice",
       "b1",
       4,
       std::nullopt,
       2,
       std::nullopt,
       {{"b1", 4}, {"b2", 3}},
       {{"b3", "new"}},
       2},
      {"an unnumbered move",
       "",
       std::nullopt,
       std::nullopt,
       0,
       std::nullopt,
       {{"b1", 4}, {"b2", 3}},
       {{"b3", "new"}},
       0},
      {"a newer choice after them",
       "b1",
       1,
       std::nullopt,
       std::nullopt,
       9,
       {{"b1", 1}, {"b2", 3}},
       {{"b3", "new"}},
       0},
  };
  for (const auto& step : steps) {
    // An empty name marks a move; each such step gives an index, so reading step.current below is
    // valid.
    if (*step.question) {
      const auto outcome = run(record_answer(app, session, step.question, step.option, step.typed,
                                             step.current, step.seq));
      // A late copy is answered with a normal outcome, not an error.
      EXPECT_FALSE(outcome.time_up) << step.what;
    } else {
      run(move_to_question(app, session, *step.current, step.seq));
    }
    const auto stored = row(session);
    EXPECT_EQ(parse_answers(stored.answers_json), step.answers) << step.what;
    EXPECT_EQ(parse_typed(stored.typed_json), step.typed_after) << step.what;
    EXPECT_EQ(stored.current, step.current_after) << step.what;
  }
  // A phone opening the exam numbers on from the highest number kept.
  const auto stored = row(session);
  EXPECT_EQ(parse_answers(stored.answer_seq_json), (AnswerMap{{"b1", 9}, {"b2", 4}, {"b3", 7}}));
  // Choice 9 carried no position and the unnumbered requests left the number alone, so move 8 is
  // still the highest. The view below reports the highest over questions and position: 9 from b1.
  EXPECT_EQ(stored.current_seq, 8);
  EXPECT_EQ(run(session_view(app, stored)).seq, 9);
}

// A late copy saves nothing at all, not even the time used.
TEST_F(AnswerTest, ALateCopyLeavesTheRowAsItWas) {
  run(record_answer(app, session, "b0", 1, std::nullopt, 2, 4));
  const auto before = row(session);
  // Time has to pass here, or a late copy that saved the time used would leave the same row and go
  // unnoticed.
  advance(30s);
  run(record_answer(app, session, "b0", 3, std::nullopt, 0, 2));
  run(move_to_question(app, session, 0, 3));
  EXPECT_EQ(row(session), before);
  // Its rules still hold: a late copy with a wrong option is refused.
  EXPECT_EQ(error_of(record_answer(app, session, "b0", 7, std::nullopt, 0, 2)), "Not an option.");
}

TEST_F(AnswerTest, QuestionsAreShownWithoutTheirAnswerAndWithALocalPicture) {
  auto questions = testing::make_questions("Physics", {{.year = "2019", .count = 2}}, "p");
  questions[1].image_url = "https://cdn.example/q/p1.PNG";
  // Set so that the exact text below proves the explanation is left out along with the answer.
  questions[1].explanation = "because";
  store_pack(ExamKind::Jamb, "Physics", questions);
  auto physics = start_learner("B", {"Physics"}).id;

  auto shown = run(session_question(app, physics, "p1"));
  EXPECT_EQ(write_question_view(shown),
            R"({"id":"p1","subject":"Physics","kind":"obj","text":"Question p1",)"
            R"("options":["one","two","three","four"],"imageUrl":"https://cdn.example/q/p1.PNG"})");

  // The view switches to the local path once a file with this derived name is in the pictures
  // folder; until then it gives the original address.
  const auto name = packs::image_file_name(*questions[1].image_url);
  std::filesystem::create_directories(app.pictures_dir);
  std::ofstream(app.pictures_dir / name) << "png";
  EXPECT_EQ(run(session_question(app, physics, "p1")).image_url, "/assets/" + name);
  EXPECT_EQ(run(session_question(app, physics, "p0")).image_url, std::nullopt);

  EXPECT_EQ(error_of(session_question(app, physics, "b0")), "That question is not in this exam.");
  EXPECT_EQ(error_of(session_question(app, "nope", "p0")), "Exam not found.");

  // A finished session's questions still show; a removed pack's do not, though answers go in.
  run(repo::reset_pack(app.db, "jamb:Biology"));
  // Removing the pack from the store is not enough here: an opened copy can also be held in
  // app.live and must be forgotten too.
  state::forget_open_pack(app.live, "jamb:Biology");
  EXPECT_EQ(error_of(session_question(app, session, "b0")), "Question not on this computer.");
  // Checking an answer needs the session's question ids, not the pack's content, so a learner can
  // go on answering.
  answer("b0", 3);
  EXPECT_EQ(parse_answers(row(session).answers_json), (AnswerMap{{"b0", 3}}));
  run(submit_session(app, physics, false));
  EXPECT_EQ(run(session_question(app, physics, "p0")).id, "p0");
}

}  // namespace
}  // namespace zelto::exam
