// The pure steps of the check-in: a session's upload, the report's text, the seat and pack counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exam/fixtures.h"
#include "exam/config.h"
#include "exam/mark.h"
#include "sync/sync.h"

namespace zelto::sync {
namespace {

using exam::testing::error_text;

// A complete session that uploads without error, so a test can spoil one column and know that
// column caused the result. The second question has both a picked option and a typed text.
repo::SessionRow finished_row() {
  repo::SessionRow row;
  row.id = "s1";
  row.config_json = exam::write_config({.surface = "me", .exam = exam::ExamKind::Ai, .subjects = {"Physics"}});
  exam::ResultView result;
  result.by_subject = {{.name = "Physics", .right = 1, .total = 2, .score = 3}};
  row.result_json = exam::write_result(result);
  row.question_ids_json = R"(["q1","q2"])";
  row.answers_json = R"({"q1":4,"q2":0})";
  row.typed_json = R"({"q2":"x"})";
  row.started_at = "2025-01-01T00:00:00+00:00";
  row.submitted_at = "2025-01-01T01:00:00+00:00";
  return row;
}

std::vector<AnswerUpload> answers_of(const repo::SessionRow& row) { return result_upload(row).answers; }

TEST(ResultUpload, AnswersAreLettersOfIndexesZeroToFourThenTypedTexts) {
  auto row = finished_row();
  // Index 4 becomes E and index 0 becomes A. Typed texts come after the letters, so q2 appears
  // twice, once for each source.
  EXPECT_EQ(answers_of(row), (std::vector<AnswerUpload>{{"q1", "E"}, {"q2", "A"}, {"q2", "x"}}));
  // Any value that is not an option index makes the whole map unreadable; typed texts still go.
  for (const char* answers : {R"({"q1":5})", R"({"q1":-1})", R"({"q1":1,"q2":9223372036854775807})", R"({"q1":"B"})",
                              R"({"q1":1.0})", "[1]", "not json"}) {
    row.answers_json = answers;
    EXPECT_EQ(answers_of(row), (std::vector<AnswerUpload>{{"q2", "x"}})) << answers;
  }
  // The typed text holds only white space, the wide space U+3000 included, and gives no entry. The
  // answers column still holds the unreadable text from the last loop pass, so nothing is left to
  // send.
  row.typed_json = R"({"q1":"\u3000\n "})";
  EXPECT_EQ(answers_of(row), std::vector<AnswerUpload>{});
}

TEST(ResultUpload, SessionsThatCannotBeUploadedSayWhy) {
  struct Case {
    void (*change)(repo::SessionRow&);
    std::string reason;
  };
  // A missing result and one that cannot be read give the same reason, while faults in the config
  // or the question ids surface with the JSON reader's own text.
  const std::vector<Case> cases = {
      {[](repo::SessionRow& r) { r.result_json.reset(); }, "no result"},
      {[](repo::SessionRow& r) { r.result_json = R"({"total":1})"; }, "no result"},
      {[](repo::SessionRow& r) { r.config_json = "{}"; }, "missing field `surface`"},
      {[](repo::SessionRow& r) { r.question_ids_json = "[1]"; }, "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    // A fresh row for each case keeps one change from hiding the next.
    auto row = finished_row();
    c.change(row);
    EXPECT_EQ(error_text([&] { result_upload(row); }), c.reason);
  }
}

TEST(ResultUpload, MinutesAreWholeAndNeverOverflow) {
  // Minutes round down, not towards zero: -61 seconds is -1.02 minutes and gives -2. NaN gives 0,
  // and values outside the 64-bit range stop at its ends, because C++ leaves such a conversion
  // from double undefined.
  const std::vector<std::pair<double, std::int64_t>> cases = {
      {0, 0}, {59.9, 0}, {60, 1}, {119.9, 1}, {3599.5, 59}, {-61, -2},
      {std::nan(""), 0}, {1e300, std::numeric_limits<std::int64_t>::max()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min()}};
  for (const auto& [seconds, minutes] : cases) EXPECT_EQ(time_spent_min(seconds), minutes) << seconds;
}

TEST(ResultUpload, NonFiniteScoreIsSentAsNull) {
  ResultUpload upload;
  // JSON has no NaN. The entry keeps its place with a null score, so Maths is still the second
  // one.
  upload.scores = {{"English", std::numeric_limits<double>::quiet_NaN()}, {"Maths", 2.5}};
  const auto json = result_uploads_to_json({upload});
  EXPECT_TRUE(json[0]["scores"][0]["score"].is_null());
  EXPECT_EQ(json[0]["scores"][1]["score"], 2.5);
}

TEST(CheckInAnswer, ReportIsOneCompactObjectInItsOrder) {
  // Comparing the whole text fixes key order and spacing. The largest 64-bit count would lose its
  // last digits if it passed through a double.
  EXPECT_EQ(serialize_check_in_report({.results_sent = 1, .theory_marked = -2, .seats_updated = 3,
                                       .packs_with_updates = 9223372036854775807}),
            R"({"resultsSent":1,"theoryMarked":-2,"seatsUpdated":3,"packsWithUpdates":9223372036854775807})");
}

TEST(CheckInAnswer, SeatRowsCarryTheSpellingRequestButNoPin) {
  cloud::SeatDto seat{.id = "s1", .number = 3, .username = "ada", .full_name = "Ada", .left_at = "x"};
  seat.spelling_request = cloud::ChangeRequestDto{.id = "c", .seat_id = "s1", .kind = "spelling", .status = "pending"};
  const auto row = seat_row_from_dto(seat);
  // Only the new name and the status reach the stored text. The request sets no new name, which is
  // written as an empty string and not left out.
  EXPECT_EQ(row.spelling_json, R"({"newName":"","status":"pending"})");
  EXPECT_EQ(row.pin_hash, std::nullopt);
  EXPECT_EQ(row.number, 3);
  EXPECT_EQ(row.left_at, "x");
  // Without a request the column stays empty instead of holding an empty object.
  EXPECT_EQ(seat_row_from_dto({.id = "s2"}).spelling_json, std::nullopt);
}

TEST(CheckInAnswer, NewlyLeftSeatsAreThoseWithoutAStoredLeaving) {
  const std::vector<repo::SeatRow> rows = {
      {.id = "a", .full_name = "A", .left_at = "t"}, {.id = "b", .left_at = "t"}, {.id = "c", .left_at = "t"},
      {.id = "d", .full_name = "D"}};
  // Seat a is stored without a leaving and b is not stored at all, so both are new. Seat c had
  // already left, and d has no leaving in the incoming rows, whatever was stored.
  const LeftAtById stored = {{"a", std::nullopt}, {"c", "earlier"}, {"d", "t"}};
  EXPECT_EQ(seats_in_set(rows, stored),
            (std::vector<std::pair<std::string, std::string>>{{"a", "A"}, {"b", ""}}));
}

TEST(CheckInAnswer, OnlyInstalledPacksWithAnotherKnownVersionCount) {
  std::vector<repo::PackRow> packs(4);
  // Only this pack counts. Each of the others breaks one condition: not downloaded, latest version
  // unknown, or latest equal to the installed one.
  packs[0] = {.version = "v1", .downloaded_at = "t", .latest_version = "v2"};
  packs[1] = {.version = "v1", .downloaded_at = std::nullopt, .latest_version = "v2"};
  packs[2] = {.version = "v1", .downloaded_at = "t", .latest_version = std::nullopt};
  packs[3] = {.version = "v2", .downloaded_at = "t", .latest_version = "v2"};
  EXPECT_EQ(count_packs_with_updates(packs), 1);
}

}  // namespace
}  // namespace zelto::sync
