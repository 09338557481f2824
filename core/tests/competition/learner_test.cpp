/*
 * Takes competitions through making, starting, writing, submitting and ending, and checks what the
 * learner is shown or refused at each stage. Learners::SetUp caches the question packs and stores
 * the seats that the cases rely on, and made_and_started() gives most of them a running
 * competition. Refusals are compared by their text through error_text(), often together with a row
 * count that shows nothing was written. Time passes only where a case moves the clock, so
 * remaining seconds and the listing period can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "competition/competition.h"
#include "competition/fixture.h"
#include "competition/learner.h"
#include "db/repo_activity.h"
#include "exam/exam.h"

namespace zelto::competition {
namespace {

using namespace std::chrono_literals;
using testing::AttemptSpec;
using testing::CompetitionTest;

// Returns an empty string when nothing was thrown, so a table can hold "" for the cases that
// should succeed and compare both kinds in one line.
template <class F>
std::string error_text(F body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class Learners : public CompetitionTest {
 protected:
  void SetUp() override {
    // The counts and prefixes matter to the cases: 8 + 5 + 5 questions make the paper of 18, and
    // the first letter of a question id tells its subject.
    cache_pack(exam::ExamKind::Jamb, "English Language", 8, "e");
    cache_pack(exam::ExamKind::Jamb, "Physics", 5, "p");
    cache_pack(exam::ExamKind::Jamb, "Chemistry", 5, "c");
    put_seat("s1", 1, "ada", "SS3");
    // Differs from "SS3" in case and by a trailing blank, yet this learner must be let into a
    // competition for SS3: class names are expected to match regardless of both.
    put_seat("s2", 2, "bola", "ss3 ");
    put_seat("s3", 3, "chi", "JSS1");
    // A seat without owner or class, for the cases where a learner sees no cards or is turned
    // away.
    put_seat("s4", 4, std::nullopt, std::nullopt);
  }

  // English is deliberately not first in the list, so a paper that begins with English shows that
  // the subjects were reordered.
  NewCompetition jamb(std::string name = "Mock") {
    return {std::move(name),
            exam::ExamKind::Jamb,
            {"Physics", "English Language", "Chemistry"},
            std::nullopt,
            {}};
  }

  Competition made_and_started(std::vector<std::string> classes = {}) {
    NewCompetition input = jamb();
    input.classes = std::move(classes);
    const Competition made = run(create(app, input));
    return run(start(app, made.id));
  }

  // Only neighbouring repeats are merged, so a subject whose questions were split up would appear
  // twice. Comparing with three names therefore also proves that each subject's questions stay
  // together.
  std::vector<std::string> subjects_of(const exam::SessionView& view) {
    std::vector<std::string> out;
    for (const auto& q : view.questions) {
      if (out.empty() || out.back() != q.subject) out.push_back(q.subject);
    }
    return out;
  }

  // Keeps the order of the view, which lets a caller compare two learners' orders before sorting.
  std::vector<std::string> ids_of(const exam::SessionView& view, const std::string& subject) {
    std::vector<std::string> out;
    for (const auto& q : view.questions) {
      if (q.subject == subject) out.push_back(q.id);
    }
    return out;
  }
};

TEST_F(Learners, MakingAPaperOnce) {
  const Competition made = run(create(app, jamb("  Friday mock  ")));
  EXPECT_EQ(made.name, "Friday mock");
  EXPECT_EQ(made.status, CompetitionStatus::Ready);
  EXPECT_EQ(made.questions, 18);
  EXPECT_EQ(made.duration_sec, 5400);
  EXPECT_EQ(made.created_at, now());
  EXPECT_EQ(made.id.size(), 36u);
  const Loaded loaded = run(load(app, made.id));
  EXPECT_EQ(loaded.competition, made);
  ASSERT_EQ(loaded.paper.size(), 18u);
  // English first, then the others as picked.
  EXPECT_EQ(loaded.paper.front()[0], 'e');
  // English takes places 0 to 7, so Physics starts at 8 and, after its five questions, Chemistry
  // at 13.
  EXPECT_EQ(loaded.paper[8][0], 'p');
  EXPECT_EQ(loaded.paper[13][0], 'c');
  const auto lines = run(repo::recent_activity(db, 5));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Competition Friday mock made (18 questions).");
}

TEST_F(Learners, MakingChecksAndCleansTheInput) {
  const std::string hundred(100, 'x');
  // Fields left out of a row are empty: no error means the competition is made, and the stored
  // values are compared only then. The first row breaks two rules at once and fixes which is
  // reported, the missing name before the kind of exam.
  const struct {
    const char* name;
    NewCompetition input;
    std::string error;
    std::string stored_name;
    std::optional<std::string> year;
    std::vector<std::string> classes;
  } cases[] = {
      {"blank name before ai",
       {"   ", exam::ExamKind::Ai, {"Physics"}, {}, {}},
       std::string(kNameMissing)},
      {"ai", {"AI", exam::ExamKind::Ai, {"Physics"}, {}, {}}, std::string(kJambOrWaec)},
      {"long name", {hundred, exam::ExamKind::Jamb, {"Physics"}, {}, {}}, "", std::string(80, 'x')},
      {"blank year is none", {"Y", exam::ExamKind::Jamb, {"Physics"}, "   ", {}}, "", "Y"},
      {"year kept as sent",
       {"Y", exam::ExamKind::Jamb, {"Physics"}, " 2020", {}},
       "",
       "Y",
       " 2020"},
      {"classes trimmed, blanks dropped",
       {"C", exam::ExamKind::Jamb, {"Physics"}, {}, {"", "  SS3 Gold ", "   "}},
       "",
       "C",
       std::nullopt,
       {"SS3 Gold"}},
      {"subject not here",
       {"N", exam::ExamKind::Jamb, {"Biology"}, {}, {}},
       "Biology is not downloaded on this computer yet."},
      {"subject rule",
       {"R", exam::ExamKind::Waec, {"Physics", "Chemistry"}, {}, {}},
       "WAEC practice is one subject at a time."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from an empty table, so the count below can only be 1 or 0.
    exec("DELETE FROM Competition");
    std::optional<Competition> made;
    EXPECT_EQ(error_text([&] { made = run(create(app, c.input)); }), c.error);
    // When create() throws, made stays empty, and the count proves that a refused input left no
    // row behind.
    EXPECT_EQ(count("SELECT count(*) FROM Competition"), made ? 1 : 0);
    if (!made) continue;
    EXPECT_EQ(made->name, c.stored_name);
    EXPECT_EQ(made->year, c.year);
    EXPECT_EQ(made->classes, c.classes);
    EXPECT_EQ(run(load(app, made->id)).competition, *made);
  }
}

TEST_F(Learners, CardsFollowTheLearnersStanding) {
  const Competition open = made_and_started({"SS3"});
  const auto ada = learner("s1");
  const auto bola = learner("s2");

  auto cards = run(learner_cards(app, ada));
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].state, "start");
  EXPECT_EQ(cards[0].session_id, std::nullopt);
  EXPECT_EQ(cards[0].competition, open);
  EXPECT_TRUE(run(learner_cards(app, learner("s3"))).empty());  // another class
  EXPECT_TRUE(run(learner_cards(app, learner("s4"))).empty());  // no owner
  // A competition that is made but not started must add no card, so Ada still has one.
  run(create(app, jamb("not started")));
  EXPECT_EQ(run(learner_cards(app, ada)).size(), 1u);

  const auto mine = run(start_attempt(app, ada, open.id));
  cards = run(learner_cards(app, ada));
  EXPECT_EQ(cards[0].state, "writing");
  EXPECT_EQ(cards[0].session_id, mine.id);
  EXPECT_EQ(cards[0].mine, std::nullopt);
  EXPECT_EQ(cards[0].done, 0);

  run(exam::submit_session(app, mine.id, false));
  // Bola starts only after Ada has submitted. The done count of 1 below therefore shows that an
  // attempt still being written is not counted.
  const auto other = run(start_attempt(app, bola, open.id));
  cards = run(learner_cards(app, ada));
  EXPECT_EQ(cards[0].state, "done");
  ASSERT_TRUE(cards[0].mine.has_value());
  EXPECT_EQ(cards[0].mine->rank, 1);
  EXPECT_EQ(cards[0].mine->class_name, "SS3");
  EXPECT_EQ(cards[0].done, 1);
  // The top rows are held back while the competition runs, even from a learner who has finished.
  EXPECT_TRUE(cards[0].top.empty());

  // Ended while Bola still writes: Bola sees "writing" and the top rows.
  run(end(app, open.id));
  cards = run(learner_cards(app, bola));
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].state, "writing");
  EXPECT_EQ(cards[0].session_id, other.id);
  ASSERT_EQ(cards[0].top.size(), 1u);
  EXPECT_EQ(cards[0].top[0].session_id, mine.id);
  // Once the competition has ended, start_attempt() refuses even a learner whose attempt is still
  // open, rather than resuming it.
  EXPECT_EQ(error_text([&] { run(start_attempt(app, bola, open.id)); }), kHasEnded);
  // An ended competition the learner never wrote is not listed.
  put_seat("s6", 6, "ebi", "SS3");
  EXPECT_TRUE(run(learner_cards(app, learner("s6"))).empty());
}

TEST_F(Learners, EndedCompetitionsStayListedForSevenDays) {
  const struct {
    std::chrono::seconds since_end;
    // The limit itself still counts: 604800 seconds after the end the card is listed, one second
    // later it is gone.
    bool listed;
  } cases[] = {{6 * 24h, true}, {7 * 24h, true}, {7 * 24h + 1s, false}, {8 * 24h, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since_end.count());
    // The previous round moved the clock by days, and its rows would add to the card count, so
    // both are reset.
    clock.set(first_day);
    exec("DELETE FROM Competition; DELETE FROM Session;");
    const Competition open = made_and_started();
    const auto ada = learner("s1");
    const auto attempt = run(start_attempt(app, ada, open.id));
    // Ada has a submitted attempt in every round, so age alone decides whether the card is listed.
    run(exam::submit_session(app, attempt.id, false));
    run(end(app, open.id));
    clock.advance(c.since_end);
    const auto cards = run(learner_cards(app, ada));
    ASSERT_EQ(cards.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    EXPECT_EQ(cards[0].state, "done");
    ASSERT_EQ(cards[0].top.size(), 1u);
    EXPECT_EQ(cards[0].top[0].rank, 1);
  }
}

TEST_F(Learners, StartingAgainResumesTheSameAttempt) {
  const Competition open = made_and_started();
  const auto ada = learner("s1");
  const auto first = run(start_attempt(app, ada, open.id));
  EXPECT_EQ(first.config, attempt_config(open));
  EXPECT_EQ(first.seat_id, "s1");
  EXPECT_EQ(first.username, "ada");
  EXPECT_DOUBLE_EQ(first.remaining_sec, 5400);
  clock.advance(100s);
  const auto again = run(start_attempt(app, ada, open.id));
  EXPECT_EQ(again.id, first.id);
  // The questions keep the order drawn at the first start; resuming must not shuffle them again.
  EXPECT_EQ(again.questions, first.questions);
  EXPECT_DOUBLE_EQ(again.remaining_sec, 5300);
  EXPECT_EQ(count("SELECT count(*) FROM Session"), 1);
  // After a restart the timer starts again from the stored time used.
  state::stop_timer(app.live, first.id);
  // 400 differs from the 100 seconds that passed on the clock, so the 5000 left (5400 - 400) can
  // only come from the stored value.
  exec("UPDATE Session SET timeUsedSec = 400");
  EXPECT_DOUBLE_EQ(run(start_attempt(app, ada, open.id)).remaining_sec, 5000);

  run(exam::submit_session(app, first.id, false));
  EXPECT_EQ(error_text([&] { run(start_attempt(app, ada, open.id)); }), kWrittenOnce);
  EXPECT_EQ(count("SELECT count(*) FROM Session"), 1);
}

TEST_F(Learners, RefusedStartsWriteNothing) {
  const Competition ready = run(create(app, jamb("ready")));
  const Competition for_ss3 = made_and_started({"SS3"});
  NewCompetition ended_input = jamb("ended");
  // Ended straight from Ready, without ever being started; the refusal must still say that it has
  // ended.
  const Competition ended = run(end(app, run(create(app, ended_input)).id));
  const struct {
    const char* seat;
    std::string id;
    std::string_view error;
  } cases[] = {
      {"s1", ready.id, kNotStartedYet},     {"s4", ready.id, kNotStartedYet},
      {"s3", for_ss3.id, kNotForYourClass}, {"s4", for_ss3.id, kNotForYourClass},
      {"s1", ended.id, kHasEnded},          {"s1", "no-such-id", kNotHere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seat) + " " + c.id);
    EXPECT_EQ(error_text([&] { run(start_attempt(app, learner(c.seat), c.id)); }), c.error);
  }
  EXPECT_EQ(count("SELECT count(*) FROM Session"), 0);
}

TEST_F(Learners, MissingQuestionsStopTheStart) {
  const Competition open = made_and_started();
  // The Physics pack is removed: it is neither cached nor stored any more.
  state::forget_open_pack(app.live, packs::pack_id(exam::ExamKind::Jamb, "Physics"));
  EXPECT_EQ(error_text([&] { run(start_attempt(app, learner("s1"), open.id)); }),
            kQuestionsMissing);
  EXPECT_EQ(count("SELECT count(*) FROM Session"), 0);
}

TEST_F(Learners, EveryLearnerGetsThePaperInTheirOwnOrderWithinEachSubject) {
  const Competition open = made_and_started();
  const auto paper = run(load(app, open.id)).paper;
  // Different seeds before the two starts make the orders differ, and fixed ones make the outcome
  // the same on every run.
  random.seed(11);
  const auto a = run(start_attempt(app, learner("s1"), open.id));
  random.seed(12);
  const auto b = run(start_attempt(app, learner("s2"), open.id));

  const std::vector<std::string> order = {"English Language", "Physics", "Chemistry"};
  EXPECT_EQ(subjects_of(a), order);
  EXPECT_EQ(subjects_of(b), order);
  // Gathered over all subjects, because two shuffles of one short subject may agree by chance:
  // five questions have only 120 orders.
  bool some_order_differs = false;
  for (const auto& subject : order) {
    auto in_a = ids_of(a, subject);
    auto in_b = ids_of(b, subject);
    some_order_differs = some_order_differs || in_a != in_b;
    std::sort(in_a.begin(), in_a.end());
    std::sort(in_b.begin(), in_b.end());
    EXPECT_EQ(in_a, in_b) << subject;
  }
  EXPECT_TRUE(some_order_differs);
  std::vector<std::string> all_a;
  for (const auto& q : a.questions) all_a.push_back(q.id);
  std::sort(all_a.begin(), all_a.end());
  auto sorted_paper = paper;
  std::sort(sorted_paper.begin(), sorted_paper.end());
  // Equal after sorting means that no question of the paper was dropped, added or repeated.
  EXPECT_EQ(all_a, sorted_paper);
  // The stored paper is the learner's own order.
  EXPECT_EQ(exam::read_question_ids(run(repo::get_session(db, a.id))->question_ids_json), [&] {
    std::vector<std::string> ids;
    for (const auto& q : a.questions) ids.push_back(q.id);
    return ids;
  }());
}

}  // namespace
}  // namespace zelto::competition
