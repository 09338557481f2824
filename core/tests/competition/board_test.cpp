/*
 * Checks competition leaderboards at three levels: ranking of hand-made rows, boards assembled
 * from stored seats and attempts plus live timers, and the counts taken from stored session texts.
 * The ranking tests need no store. The Board tests fill one through the fixture, move its clock by
 * hand and run the board calls to completion, so elapsed times are exact. Ranking puts the higher
 * percent first, then the shorter time in whole seconds, then the earlier submission, then the
 * name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "competition/fixture.h"
#include "competition/board.h"
#include "exam/mark.h"
#include "state.h"

namespace zelto::competition {
namespace {

using testing::AttemptSpec;
using testing::CompetitionTest;

// The name doubles as session id and full name, so results can be read back by name. A row still
// being written never carries a submission time, whatever the caller passes.
LeaderboardRow row(const std::string& name, double percent, double time, bool writing = false,
                   std::optional<std::string> submitted = "2027-01-15T09:00:00.000Z") {
  LeaderboardRow r;
  r.session_id = name;
  r.full_name = name;
  r.percent = percent;
  r.time_used_sec = time;
  r.writing = writing;
  r.submitted_at = writing ? std::nullopt : submitted;
  return r;
}

struct Ranked {
  std::string name;
  std::optional<std::int64_t> rank;
  bool operator==(const Ranked&) const = default;
};

// Takes the rows by value because rank_rows reorders them in place, and the callers reuse their
// lists.
std::vector<Ranked> ranked(std::vector<LeaderboardRow> rows) {
  rank_rows(rows);
  std::vector<Ranked> out;
  for (const auto& r : rows) out.push_back({r.full_name, r.rank});
  return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Ranking, Table) {
  // Times are compared after rounding to whole seconds: 599.6 and 600.4 both become 600 and tie,
  // while 600.5 becomes 601 and loses to 600.4. Tied rows share the better place and the next
  // place is skipped, giving 1, 1, 3 or 1, 2, 2, 4. A NaN percent never ties, so two such rows get
  // 3 and 4. A NaN time counts as 0 and ties with 0.2, while an infinite time comes last.
  const struct {
    const char* name;
    std::vector<LeaderboardRow> rows;
    std::vector<Ranked> expected;
  } cases[] = {
      {"empty", {}, {}},
      {"rounded times tie and share the better place; the earlier submission first",
       {row("late", 80, 599.6, false, "2027-01-15T09:00:02.000Z"), row("third", 70, 100),
        row("early", 80, 600.4, false, "2027-01-15T09:00:01.000Z")},
       {{"early", 1}, {"late", 1}, {"third", 3}}},
      {"a second apart is no tie", {row("b", 80, 601), row("a", 80, 600)}, {{"a", 1}, {"b", 2}}},
      {"halves round away from zero",
       {row("b", 80, 600.5), row("a", 80, 600.4)},
       {{"a", 1}, {"b", 2}}},
      {"1, 2, 2, 4",
       {row("d", 50, 10), row("c", 60, 10), row("b", 60, 10.2), row("a", 90, 500)},
       {{"a", 1}, {"b", 2}, {"c", 2}, {"d", 4}}},
      {"writing rows last and unranked whatever their score",
       {row("w", 100, 1, true), row("f", 10, 900)},
       {{"f", 1}, {"w", std::nullopt}}},
      {"no submission time sorts first among ties; names break the rest",
       {row("zed", 50, 60), row("amy", 50, 60), row("none", 50, 60, false, std::nullopt)},
       {{"none", 1}, {"amy", 1}, {"zed", 1}}},
      {"percent 0 rows sort by time",
       {row("slow", 0, 90), row("quick", 0, 30)},
       {{"quick", 1}, {"slow", 2}}},
      {"NaN percent sorts after numbers and never ties",
       {row("nan1", kNaN, 10), row("low", 1, 10), row("nan2", kNaN, 10), row("high", 99, 10)},
       {{"high", 1}, {"low", 2}, {"nan1", 3}, {"nan2", 4}}},
      {"NaN and huge times count as 0 and as the end of the range",
       {row("inf", 50, kInf), row("nan", 50, kNaN), row("zero", 50, 0.2)},
       {{"nan", 1}, {"zero", 1}, {"inf", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ranked(c.rows), c.expected);
  }
}

// Many NaN-laden rows in every order: the sort must neither crash nor depend on the input order.
TEST(Ranking, OrderIsTheSameFromEveryStartingOrder) {
  std::vector<LeaderboardRow> rows;
  const double percents[] = {kNaN, 50, kNaN, 80, 50, 0, kNaN, 100};
  // The cycle lengths 8, 5 and 7 share no factor and repeat together only after 280 rows, so these
  // 64 rows all differ in their mix of percent, time and writing state. Ten of them are writing
  // rows.
  for (int i = 0; i < 64; ++i) {
    rows.push_back(row("r" + std::to_string(i), percents[i % 8], i % 5, i % 7 == 0,
                       "2027-01-15T09:00:" + std::to_string(10 + i) + ".000Z"));
  }
  // A comparison that mishandled NaN would not be a strict weak ordering, which std::sort
  // requires, and its result could then depend on where the rows started.
  auto first = ranked(rows);
  std::reverse(rows.begin(), rows.end());
  EXPECT_EQ(ranked(rows), first);
}

TEST(Ranking, PercentAndFinishedRows) {
  // Percentages keep one decimal, so 2 of 3 gives 66.7. A paper out of 0 gives 0 instead of a
  // division by zero.
  EXPECT_EQ(percent_of(2, 3), 66.7);
  EXPECT_EQ(percent_of(1, 8), 12.5);
  EXPECT_EQ(percent_of(5, 0), 0);
  EXPECT_EQ(percent_of(400, 400), 100.0);
  std::vector<LeaderboardRow> rows = {row("a", 90, 1), row("b", 80, 1), row("w1", 0, 1, true),
                                      row("c", 70, 1), row("w2", 0, 1, true)};
  // Ranking runs first, so finished_rows receives the writing rows at the end. The limit is an
  // upper bound: asking for 10 returns the three finished rows and no writing ones.
  rank_rows(rows);
  auto names = [](const std::vector<LeaderboardRow>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.full_name);
    return out;
  };
  EXPECT_EQ(names(finished_rows(rows, 10)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(names(finished_rows(rows, 2)), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(finished_rows(rows, 0).empty());
}

TEST(Ranking, RowJsonKeepsFloatsAndNulls) {
  LeaderboardRow r = row("Ada", 100, 600);
  r.rank = 1;
  r.seat_id = "s1";
  // Whole-number percentages and times keep their ".0", so they read as floating-point values, and
  // absent optionals appear as null instead of being left out.
  EXPECT_EQ(json::to_text(r),
            R"({"rank":1,"sessionId":"Ada","seatId":"s1","fullName":"Ada","className":null,)"
            R"("writing":false,"total":0,"outOf":0,"percent":100.0,"timeUsedSec":600.0,)"
            R"("answered":0,"questions":0,"submittedAt":"2027-01-15T09:00:00.000Z"})");
  // JSON has no way to write NaN, so it becomes null.
  r.percent = kNaN;
  EXPECT_NE(json::to_text(r).find(R"("percent":null)"), std::string::npos);
}

class Board : public CompetitionTest {};

TEST_F(Board, RowsFromTheStoreAndTheLiveTimers) {
  put_seat("s1", 1, "ada", "SS3");
  put_seat("s2", 2, "bola", std::nullopt);
  // A seat without a user, which must not count as eligible.
  put_seat("s3", 3, std::nullopt, std::nullopt);
  // The class filter is written "ss3" and the seat says "SS3", so matching ignores case. Only s1
  // passes: s2 has no class and s3 has neither class nor user.
  const Competition c = put_competition("c", CompetitionStatus::Open, {"ss3"});
  put_attempt(c, {.id = "a",
                  .seat_id = "s1",
                  .name = "Ada Obi",
                  .time_used = 300,
                  .result_json = result_text(2, 3)});
  // Covers two gaps at once: the seat id matches no stored seat, so the row has no class, and the
  // result text is not JSON, so it scores 0 of 0. The attempt still counts as done.
  put_attempt(c, {.id = "b", .seat_id = "gone", .time_used = 200, .result_json = "{not json"});
  put_attempt(
      c, {.id = "w", .seat_id = "s2", .name = "Bola", .status = "in_progress", .time_used = 50});
  put_attempt(c, {.id = "n", .time_used = 10, .result_json = result_text(1, 8)});
  // Starts the live timer at 120 seconds. After the 30 seconds below, the row must show 150 and
  // not the stored 50.
  state::start_timer(app.live, "w", 120);
  clock.advance(std::chrono::seconds(30));

  const Leaderboard first = run(board_by_id(app, "c"));
  EXPECT_EQ(first.competition, c);
  EXPECT_EQ(first.done, 3);
  EXPECT_EQ(first.writing, 1);
  EXPECT_EQ(first.eligible, 1);
  ASSERT_EQ(first.rows.size(), 4u);
  // Attempt a leads with 66.7 percent, n follows with 12.5 and the unreadable b has 0. The attempt
  // still being written comes last and has no rank.
  const auto& top = first.rows[0];
  EXPECT_EQ(top.session_id, "a");
  EXPECT_EQ(top.rank, 1);
  EXPECT_EQ(top.class_name, "SS3");
  EXPECT_EQ(top.full_name, "Ada Obi");
  EXPECT_EQ(top.percent, 66.7);
  EXPECT_EQ(top.total, 2);
  EXPECT_EQ(top.out_of, 3);
  EXPECT_EQ(top.answered, 1);
  EXPECT_EQ(top.questions, 2);
  EXPECT_EQ(first.rows[1].session_id, "n");
  // This attempt has no seat and no name. The row stays on the board with an empty name instead of
  // being dropped.
  EXPECT_EQ(first.rows[1].seat_id, std::nullopt);
  EXPECT_EQ(first.rows[1].full_name, "");
  EXPECT_EQ(first.rows[2].session_id, "b");  // unreadable result: 0 of 0
  EXPECT_EQ(first.rows[2].percent, 0);
  EXPECT_EQ(first.rows[2].class_name, std::nullopt);
  const auto& writing = first.rows[3];
  EXPECT_EQ(writing.session_id, "w");
  EXPECT_EQ(writing.rank, std::nullopt);
  EXPECT_EQ(writing.class_name, std::nullopt);
  EXPECT_DOUBLE_EQ(writing.time_used_sec, 150);

  // The timer keeps running between two reads of the board: 120 + 30 + 15 = 165.
  clock.advance(std::chrono::seconds(15));
  EXPECT_DOUBLE_EQ(run(board_by_id(app, "c")).rows[3].time_used_sec, 165);
  state::stop_timer(app.live, "w");
  // Without a live timer the board falls back to the stored time.
  EXPECT_DOUBLE_EQ(run(board_by_id(app, "c")).rows[3].time_used_sec, 50);

  // A seat given to a new owner shows the new owner's class beside the session's own name.
  exec("UPDATE Seat SET username = 'chi', fullName = 'Chi', className = 'JSS1' WHERE id = 's1'");
  const Leaderboard later = run(board_by_id(app, "c"));
  EXPECT_EQ(later.rows[0].class_name, "JSS1");
  EXPECT_EQ(later.rows[0].full_name, "Ada Obi");
  // The seat's class is now JSS1, outside the competition's filter, so nobody is eligible although
  // the finished attempt stays on the board.
  EXPECT_EQ(later.eligible, 0);
}

TEST_F(Board, EmptyBoardsUnknownIdsAndTheList) {
  put_seat("s1", 1, "ada", std::nullopt);
  put_seat("s2", 2, std::nullopt, std::nullopt);
  put_competition("old", CompetitionStatus::Ended);
  put_competition("new", CompetitionStatus::Ready);
  const Leaderboard empty = run(board_by_id(app, "new"));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.done, 0);
  EXPECT_EQ(empty.writing, 0);
  // With no class list given, s1 counts despite having no class; s2 has no user and does not.
  EXPECT_EQ(empty.eligible, 1);
  try {
    run(board_by_id(app, "none"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), kNotHere);
  }
  const auto boards = run(list_boards(app));
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].competition.id, "new");
  EXPECT_EQ(boards[1].competition.id, "old");
  // An empty object lacks the competition's required members. The whole list fails rather than
  // leaving out the unreadable entry.
  exec("UPDATE Competition SET json = '{}' WHERE id = 'old'");
  EXPECT_THROW(run(list_boards(app)), json::DecodeError);
}

// The counts a board takes from stored texts are exactly what reading them whole gives, read
// again (remembered) or not.
TEST(StoredCounts, MatchReadingTheTextsWhole) {
  const std::string valid =
      R"({"bySubject":[{"name":"Physics","right":3,"total":4,"score":8}],"total":8,"outOf":10,)"
      R"("correct":3,"wrong":1,"unanswered":0,"theoryPending":0,"corrections":[]})";
  // Expected counts are total, out of, answered and questions. The result must be readable as a
  // whole: without its other members, with 8.5 as total, or with trailing text, it counts 0 of 0
  // even though a total is present. Answers and paper are judged separately from it. A repeated
  // answer key counts once, while a repeated question id counts twice, giving 1 answered of 2. One
  // entry in the paper that is not a string makes its count 0.
  const struct {
    std::optional<std::string> result;
    std::string answers;
    std::string paper;
    StoredCounts expected;
  } cases[] = {
      {valid, R"({"a":1,"b":2})", R"(["a","b","c"])", {8, 10, 2, 3}},
      {std::nullopt, "{}", "[]", {0, 0, 0, 0}},
      {R"({"total":8,"outOf":10})", "[1]", R"(["a",1])", {0, 0, 0, 0}},
      {R"({"bySubject":[],"total":8.5,"outOf":10,"correct":0,"wrong":0,"unanswered":0,)"
       R"("theoryPending":0,"corrections":[]})",
       "not json",
       "{}",
       {0, 0, 0, 0}},
      {valid + " x", R"({"a":1,"a":2})", R"(["a","a"])", {0, 0, 1, 2}},
  };
  // The second pass repeats the same texts, so remembered counts have to equal the freshly read
  // ones.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      repo::SessionRow session;
      session.result_json = c.result;
      session.answers_json = c.answers;
      session.question_ids_json = c.paper;
      EXPECT_EQ(stored_counts(session), c.expected) << c.answers << " pass " << pass;
      // Only the readable result has a non-zero maximum, so the full reader is compared there and
      // is not run on texts it could refuse.
      if (c.result && c.expected.out_of > 0) {
        EXPECT_EQ(exam::read_result(*c.result).total, c.expected.total);
      }
    }
  }
}

}  // namespace
}  // namespace zelto::competition
