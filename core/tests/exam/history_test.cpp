// The history of finished exams over a real store: local sessions merged with remote results.
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "db/repo.h"
#include "exam/fixtures.h"
#include "exam/history.h"
#include "exam/mark.h"
#include "util/log.h"

namespace zelto::exam {
namespace {

using testing::error_text;

// Writes finished sessions and remote results straight into the store, without running an exam, so
// each test chooses the exact times and durations that past_results has to merge.
class History : public zelto::testing::AppTest {
 protected:
  void finished(std::string id, std::string at, double seconds, std::string surface = "me") {
    repo::SessionRow row;
    row.id = std::move(id);
    row.surface = std::move(surface);
    // Reads row.surface because the parameter has already been moved from.
    row.config_json = write_config({.surface = row.surface, .exam = ExamKind::Waec, .subjects = {"English"},
                                    .competition_name = "Cup"});
    row.question_ids_json = "[]";
    row.answers_json = "{}";
    row.typed_json = "{}";
    // Copied here, since the same text is moved into submitted_at below. Start and end are
    // therefore equal, and the minutes in the history can come only from time_used_sec.
    row.started_at = at;
    row.time_used_sec = seconds;
    row.status = "submitted";
    row.submitted_at = std::move(at);
    ResultView result;
    result.by_subject = {{.name = "English", .right = 3, .total = 4, .score = 6}};
    result.total = 6;
    result.out_of = 8;
    row.result_json = write_result(result);
    run(repo::insert_session(app->db, std::move(row)));
  }
  void remote(std::vector<std::string> texts) {
    std::vector<repo::RemoteExamRow> rows;
    for (auto& t : texts) {
      // Taken out as a separate string before the text itself is moved into the row. A text
      // without "at" throws here, so even a deliberately unreadable result must keep that key.
      const auto at = nlohmann::json::parse(t)["at"].get<std::string>();
      // Row ids come from the position (r0, r1, ...) because the sample results all carry the id
      // "x".
      rows.push_back({"r" + std::to_string(rows.size()), at, std::move(t)});
    }
    run(repo::store_remote_exams(app->db, std::move(rows), clock));
  }
  std::vector<PastResult> history(std::optional<std::string> surface, std::int64_t limit) {
    return run(past_results(*app, std::move(surface), std::nullopt, limit));
  }
};

RemoteExam sample_remote(std::string at) {
  return {.id = "x", .at = std::move(at), .exam = ExamKind::Ai, .subjects = {{"Maths", 7, 0, 0}}, .total = 7,
          .out_of = 10, .minutes = 3, .origin = "web"};
}

// Compares the exact text, so key order counts, an absent year is written as null and unset counts
// are written as 0.
TEST(RemoteExamRows, StoredTextHasTheThirteenKeysInOrderAndReadsBack) {
  const auto exam = sample_remote("2025-01-01T00:00:00+00:00");
  const auto row = remote_exam_row(exam);
  EXPECT_EQ(row.id, "x");
  EXPECT_EQ(row.json,
            R"({"id":"x","at":"2025-01-01T00:00:00+00:00","exam":"ai","year":null,"subjects":[{"name":"Maths",)"
            R"("score":7,"right":0,"total":0}],"total":7,"outOf":10,"minutes":3,"correct":0,"wrong":0,)"
            R"("unanswered":0,"theoryPending":0,"origin":"web"})");
  EXPECT_EQ(parse_remote_exam(row.json), exam);
  // Exam names are matched by case: "JAMB" is refused where "jamb" is accepted.
  EXPECT_EQ(error_text([] { parse_remote_exam(R"({"id":"x","at":"t","exam":"JAMB"})"); }),
            "unknown variant `JAMB`, expected one of `jamb`, `waec`, `ai`");
}

TEST_F(History, MinutesAreRoundedAndAtLeastOne) {
  // Seconds used and the minutes shown: 89 / 60 is 1.48 and gives 1, 90 / 60 is 1.5 and gives 2,
  // while 0 and 20 would round to 0 and are raised to 1. The huge value stops at the largest
  // 64-bit integer instead of overflowing.
  const std::vector<std::pair<double, std::int64_t>> cases = {{20, 1}, {89, 1}, {90, 2}, {0, 1}, {1e300, 9223372036854775807}};
  // Each case is a day later than the one before. The "0" before the day number keeps the dates
  // well formed for at most nine cases.
  for (std::size_t i = 0; i < cases.size(); ++i) finished("s" + std::to_string(i), "2025-01-0" + std::to_string(i + 1), cases[i].first);
  const auto list = history("me", 10);
  ASSERT_EQ(list.size(), cases.size());
  // The list is newest first, so case 0, the oldest, is at index 4.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(list[cases.size() - 1 - i].minutes, cases[i].second);
  EXPECT_EQ(list[0].origin, "here");
  EXPECT_EQ(list[0].competition, "Cup");
  EXPECT_FALSE(list[0].uploaded);
}

TEST_F(History, PersonalHistoryMergesRemoteResultsNewestFirst) {
  set("me", R"({"id":"1","username":"ada","firstName":" Ada","lastName":"Obi ","email":null})");
  finished("local-same", "2025-01-02T00:00:00+00:00", 60);
  finished("local-old", "2025-01-01T00:00:00+00:00", 60);
  finished("learner", "2025-01-09T00:00:00+00:00", 60, "learn");
  auto unreadable = json::to_value(sample_remote("2025-01-05T00:00:00+00:00"));
  // Leaves a result that can be stored but not read back: the history skips it with one log record
  // and still returns the others.
  unreadable.erase("origin");
  remote({json::to_text(sample_remote("2025-01-02T00:00:00+00:00")), json::to_text(sample_remote("2025-01-03T00:00:00+00:00")),
          json::dump(unreadable)});
  // Created after the setup, so it holds only what is logged from here on.
  log::CaptureSink sink;

  const auto list = history("me", 10);
  std::vector<std::string> ats;
  for (const auto& r : list) ats.push_back(r.at + " " + r.origin);
  // On equal times the local result comes before the remote one, and both are kept. The learner's
  // session is the newest of all but belongs to another surface, so it is absent.
  EXPECT_EQ(ats, (std::vector<std::string>{"2025-01-03T00:00:00+00:00 web", "2025-01-02T00:00:00+00:00 here",
                                           "2025-01-02T00:00:00+00:00 web", "2025-01-01T00:00:00+00:00 here"}));
  EXPECT_EQ(list[0].username, "ada");
  // The spaces around the stored first and last names are trimmed before they are joined.
  EXPECT_EQ(list[0].display_name, "Ada Obi");
  EXPECT_TRUE(list[0].uploaded);
  EXPECT_EQ(list[0].seat_id, std::nullopt);
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].message, "remote exam unreadable: missing field `origin`");

  EXPECT_EQ(history("me", 2).size(), 2u);
  EXPECT_EQ(history("me", 0).size(), 0u);
  // A negative limit gives an empty list, not an unlimited one.
  EXPECT_EQ(history("me", -1).size(), 0u);
  // Remote results join the personal history only, so the learner surface shows just its one local
  // session.
  const auto learn = history("learn", 10);
  ASSERT_EQ(learn.size(), 1u);
  EXPECT_EQ(learn[0].id, "learner");
}

}  // namespace
}  // namespace zelto::exam
