/*
 * Checks how answers and moves between questions reach a learner's stored exam session. The
 * fixture stores one Biology pack and starts one session; the tests then answer or move through
 * the engine, read the row back and compare its JSON maps, position and time used. Tests move the
 * clock themselves with advance, so the expected seconds are exact. Some tests make calls from
 * several threads at once, and the last one follows a question from its pack to the view a learner
 * gets.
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

  // The questions get the ids b0 to b4, so 4 is the last position, and the single subject gives
  // the session 1800 seconds.
  void SetUp() override {
    store_jamb("Biology", 5, "b");
    session = start_learner("A").id;
  }

  AnswerOutcome answer(std::string question, std::optional<std::int64_t> option,
                       std::optional<std::string> typed = std::nullopt,
                       std::optional<std::int64_t> current = std::nullopt) {
    return run(record_answer(app, session, std::move(question), option, std::move(typed), current));
  }

  // Makes the same call as answer but returns the text of the error, for calls that must be
  // refused.
  std::string answer_error(std::string question, std::optional<std::int64_t> option,
                           std::optional<std::string> typed = std::nullopt,
                           std::optional<std::int64_t> current = std::nullopt) {
    return error_of(
        record_answer(app, session, std::move(question), option, std::move(typed), current));
  }
};

// With 30 of the 1800 seconds gone, 1770 remain and the row holds 30 as time used. Typed text
// keeps its outer spaces; only a text that is blank throughout counts as none.
TEST_F(AnswerTest, RecordsOptionTypedTextPositionAndTimeUsed) {
  advance(30s);
  auto outcome = answer("b1", 4, std::string(" two words "), 3);
  EXPECT_EQ(outcome.remaining_sec, 1770);
  EXPECT_FALSE(outcome.time_up);
  auto stored = row(session);
  EXPECT_EQ(parse_answers(stored.answers_json), (AnswerMap{{"b1", 4}}));
  EXPECT_EQ(parse_typed(stored.typed_json), (TypedMap{{"b1", " two words "}}));
  EXPECT_EQ(stored.current, 3);
  EXPECT_EQ(stored.time_used_sec, 30);

  // No option keeps the earlier one; a blank typed text removes the typed entry; current is
  // clamped.
  answer("b1", std::nullopt, std::string(" \n "), 99);
  stored = row(session);
  EXPECT_EQ(parse_answers(stored.answers_json), (AnswerMap{{"b1", 4}}));
  EXPECT_EQ(stored.typed_json, "{}");
  EXPECT_EQ(stored.current, 4);
}

TEST_F(AnswerTest, RefusedAnswersStoreNothing) {
  // Gives the row an answer and a position first, so a refused call that stored even part of its
  // input would show in the comparison below.
  answer("b0", 2, std::nullopt, 1);
  const auto before = row(session);
  // Options run from 0 to 4. The typed text and position sent along with option 5 are acceptable
  // by themselves, yet they must not be stored either.
  EXPECT_EQ(answer_error("b0", 5, std::string("x"), 3), "Not an option.");
  EXPECT_EQ(answer_error("b0", -1), "Not an option.");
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
  // Without its live timer the session is known only from its row, as after a restart. The 50
  // seconds that follow are counted nowhere.
  state::stop_timer(app.live, session);
  exec("UPDATE Session SET timeUsedSec = 100");
  advance(50s);
  run(move_to_question(app, session, -3));
  EXPECT_EQ(row(session).time_used_sec, 100);
  EXPECT_EQ(row(session).current, 0);
  // Getting back the -1 passed in shows that the move started no timer.
  EXPECT_EQ(state::timer_elapsed(app.live, session, -1), -1);

  // The answer starts a timer on top of the 100 stored seconds, so the move 10 seconds later
  // writes 110; the idle 50 stay out.
  answer("b0", 1);
  advance(10s);
  run(move_to_question(app, session, 2));
  EXPECT_EQ(row(session).time_used_sec, 110);
  EXPECT_EQ(row(session).current, 2);
}

TEST_F(AnswerTest, AnAnswerAfterTheTimeIsUpIsStoredAndSaysSo) {
  // Exactly at the limit nothing remains, which already counts as time up, but the answer is still
  // kept.
  advance(1800s);
  auto outcome = answer("b2", 0);
  EXPECT_EQ(outcome.remaining_sec, 0);
  EXPECT_TRUE(outcome.time_up);
  EXPECT_EQ(parse_answers(row(session).answers_json), (AnswerMap{{"b2", 0}}));
}

// All answers of a session share one JSON map in its row, so two unordered read-and-write steps
// would lose an entry. The option (q + round) % 5 changes with each round, so a value left from
// the round before fails too.
TEST_F(AnswerTest, ConcurrentAnswersToOneSessionAreAllKept) {
  for (int round = 0; round < 5; ++round) {
    std::vector<std::future<AnswerOutcome>> pending;
    for (int q = 0; q < 5; ++q) {
      pending.push_back(std::async(std::launch::async, [this, q, round] {
        return answer("b" + std::to_string(q), (q + round) % 5);
      }));
    }
    // Waits for every answer before the row is read, and rethrows an error raised in a thread.
    for (auto& p : pending) p.get();
    AnswerMap expected;
    for (int q = 0; q < 5; ++q) expected["b" + std::to_string(q)] = (q + round) % 5;
    EXPECT_EQ(parse_answers(row(session).answers_json), expected) << "round " << round;
  }
  // A session's lock entry must go once nobody uses it, or the table would grow with each session.
  EXPECT_EQ(app.session_locks.size(), 0u);
}

TEST_F(AnswerTest, AnAnswerRacingAMoveKeepsBoth) {
  for (int round = 0; round < 10; ++round) {
    const auto question = "b" + std::to_string(round % 5);
    // Gives 1, 2, 3, 4, 1 and so on: never the position of the round before, so a lost move is
    // noticed.
    const std::int64_t index = round % 4 + 1;
    auto answered = std::async(std::launch::async, [&] { return answer(question, round % 5); });
    auto moved =
        std::async(std::launch::async, [&] { run(move_to_question(app, session, index)); });
    answered.get();
    moved.get();
    auto stored = row(session);
    EXPECT_EQ(parse_answers(stored.answers_json).at(question), round % 5) << "round " << round;
    EXPECT_EQ(stored.current, index) << "round " << round;
  }
}

TEST_F(AnswerTest, QuestionsAreShownWithoutTheirAnswerAndWithALocalPicture) {
  auto questions = testing::make_questions("Physics", {{.year = "2019", .count = 2}}, "p");
  questions[1].image_url = "https://cdn.example/q/p1.PNG";
  questions[1].explanation = "because";
  store_pack(ExamKind::Jamb, "Physics", questions);
  auto physics = start_learner("B", {"Physics"}).id;

  auto shown = run(session_question(app, physics, "p1"));
  // The view must leave out the right answer and the explanation, although the question has both a
  // picture and an explanation set.
  EXPECT_EQ(write_question_view(shown),
            R"({"id":"p1","subject":"Physics","kind":"obj","text":"Question p1",)"
            R"("options":["one","two","three","four"],"imageUrl":"https://cdn.example/q/p1.PNG"})");

  // The picture's own address is shown until a file with this derived name is in the pictures
  // folder; from then on the view points to the local copy.
  const auto name = packs::image_file_name(*questions[1].image_url);
  std::filesystem::create_directories(app.pictures_dir);
  std::ofstream(app.pictures_dir / name) << "png";
  EXPECT_EQ(run(session_question(app, physics, "p1")).image_url, "/assets/" + name);
  EXPECT_EQ(run(session_question(app, physics, "p0")).image_url, std::nullopt);

  EXPECT_EQ(error_of(session_question(app, physics, "b0")), "That question is not in this exam.");
  EXPECT_EQ(error_of(session_question(app, "nope", "p0")), "Exam not found.");

  // A finished session's questions still show; a removed pack's do not, though answers go in.
  run(repo::reset_pack(app.db, "jamb:Biology"));
  // Removing the stored pack is not enough here: the opened copy held in memory has to go as well.
  state::forget_open_pack(app.live, "jamb:Biology");
  EXPECT_EQ(error_of(session_question(app, session, "b0")), "Question not on this computer.");
  answer("b0", 3);
  EXPECT_EQ(parse_answers(row(session).answers_json), (AnswerMap{{"b0", 3}}));
  run(submit_session(app, physics, false));
  EXPECT_EQ(run(session_question(app, physics, "p0")).id, "p0");
}

}  // namespace
}  // namespace zelto::exam
