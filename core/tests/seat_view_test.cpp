/*
 * Checks how a stored seat row and optional practice statistics become a SeatView, and how that
 * view is written as JSON. Most tests start from held_seat(), a row with its columns filled, and
 * some change a part of it to see which members of the view follow. The spelling request is kept
 * in the row as JSON text, so its reader and writer are tested alone and then through the view.
 */
#include "seat_view.h"

#include <gtest/gtest.h>

namespace zelto::learner {
namespace {

// The lock-out lies in the past and left_at is set although the seat still has its learner, so the
// tests can see that the view passes both on without judging them.
repo::SeatRow held_seat() {
  repo::SeatRow row;
  row.id = "seat-7";
  row.number = 7;
  row.student_id = "stu-1";
  row.username = "ada.obi";
  row.full_name = "Ada Obi";
  row.class_name = "SS3";
  row.assigned_at = "2026-01-05T09:00:00Z";
  row.assigned_by = "owner";
  row.pin_hash = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA";
  row.pin_locked_until = "2020-01-01T00:00:00+00:00";
  row.spelling_json = R"({"newName":"Ada Obih","status":"pending"})";
  row.left_at = "2026-02-01T00:00:00Z";
  return row;
}

TEST(SeatView, BuildsEveryMemberFromTheRowAndStatistics) {
  repo::SeatPractice stats{3, "2026-01-09T10:00:00.000Z"};
  auto view = seat_view(held_seat(), &stats);
  SeatView expected{
      "seat-7",
      7,
      SeatOwner{"Ada Obi", "ada.obi", "SS3", "2026-01-05T09:00:00Z", "owner", "stu-1"},
      "2026-02-01T00:00:00Z",
      "2026-01-09T10:00:00.000Z",
      3,
      SpellingRequest{"Ada Obih", "pending"},
      true,
      "2020-01-01T00:00:00+00:00"};  // a lock-out in the past is still sent
  EXPECT_EQ(view, expected);
}

TEST(SeatView, AbsentColumnsAndMissingStatistics) {
  struct Case {
    const char* name;
    void (*change)(repo::SeatRow&);
    void (*check)(const SeatView&);
  };
  // Each case changes the full row and then checks the view built from it. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  const Case cases[] = {
      {"full name without username has no owner", [](repo::SeatRow& r) { r.username.reset(); },
       [](const SeatView& v) { EXPECT_EQ(v.owner, std::nullopt); }},
      {"username alone gives empty texts and a null class",
       [](repo::SeatRow& r) { r = repo::SeatRow{.id = "s", .number = 1, .username = "ada"}; },
       [](const SeatView& v) {
         // The username alone decides whether there is an owner: without it a full name is not
         // enough, and with it nothing else is needed.
         EXPECT_EQ(v.owner, (SeatOwner{"", "ada", std::nullopt, "", "", ""}));
         EXPECT_FALSE(v.pin_set);
         EXPECT_EQ(v.left_at, std::nullopt);
         EXPECT_EQ(v.pin_locked_until, std::nullopt);
         EXPECT_EQ(v.spelling_request, std::nullopt);
       }},
      {"empty pin hash still counts as set", [](repo::SeatRow& r) { r.pin_hash = ""; },
       [](const SeatView& v) { EXPECT_TRUE(v.pin_set); }},
      {"no statistics", [](repo::SeatRow&) {},
       [](const SeatView& v) {
         EXPECT_EQ(v.practices, 0);
         EXPECT_EQ(v.last_practice_at, std::nullopt);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = held_seat();
    c.change(row);
    // No case here passes statistics; the last one checks what that gives.
    c.check(seat_view(row));
  }
}

TEST(SpellingRequest, ReadsOnlyWellFormedRequests) {
  struct Case {
    const char* text;
    std::optional<SpellingRequest> expected;
  };
  // Both members must be there and be strings, while their order, extra members and whitespace
  // around the object do not matter. An empty string is accepted. Broken text, or text after the
  // object, reads as no request and not as an error.
  const Case cases[] = {
      {R"({"newName":"Ada","status":"pending"})", SpellingRequest{"Ada", "pending"}},
      {R"({"status":"approved","newName":"","extra":[1,2]})", SpellingRequest{"", "approved"}},
      {" {\"newName\":\"A\",\"status\":\"s\"}\n ", SpellingRequest{"A", "s"}},
      {R"({"newName":"Ada"})", std::nullopt},
      {R"({"newName":"Ada","status":3})", std::nullopt},
      {R"({"newName":"Ada","status":null})", std::nullopt},
      {R"({"newName":"Ada","status":"s"} x)", std::nullopt},
      {"", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_spelling_request(c.text), c.expected) << c.text;
}

TEST(SpellingRequest, StoredFormIsCompactInMemberOrder) {
  // The quotes in the name are escaped in the stored text, and no spaces are put between members.
  EXPECT_EQ(spelling_json({"Ada \"Obi\"", "pending"}),
            R"({"newName":"Ada \"Obi\"","status":"pending"})");
  auto row = held_seat();
  // An empty name survives the trip through the row: it is still a request, unlike an absent
  // column.
  row.spelling_json = spelling_json({"", "pending"});
  EXPECT_EQ(seat_view(row).spelling_request, (SpellingRequest{"", "pending"}));
}

TEST(SeatView, JsonFormsInDeclaredAndInByteOrder) {
  repo::SeatPractice stats{2, "2026-01-09T10:00:00.000Z"};
  auto view = seat_view(held_seat(), &stats);
  // Direct writing follows the order in which the members are declared, in the nested owner too.
  EXPECT_EQ(json::to_text(view),
            R"({"id":"seat-7","number":7,"owner":{"fullName":"Ada Obi","username":"ada.obi",)"
            R"("className":"SS3","assignedAt":"2026-01-05T09:00:00Z","assignedBy":"owner",)"
            R"("studentId":"stu-1"},"leftAt":"2026-02-01T00:00:00Z",)"
            R"("lastPracticeAt":"2026-01-09T10:00:00.000Z","practices":2,)"
            R"("spellingRequest":{"newName":"Ada Obih","status":"pending"},"pinSet":true,)"
            R"("pinLockedUntil":"2020-01-01T00:00:00+00:00"})");
  // Going through a JSON value sorts the names by their bytes at each level, so "lastPracticeAt"
  // comes before "leftAt" and "assignedAt" before "fullName".
  EXPECT_EQ(json::dump(json::to_value(view)),
            R"({"id":"seat-7","lastPracticeAt":"2026-01-09T10:00:00.000Z",)"
            R"("leftAt":"2026-02-01T00:00:00Z","number":7,"owner":{"assignedAt":)"
            R"("2026-01-05T09:00:00Z","assignedBy":"owner","className":"SS3","fullName":)"
            R"("Ada Obi","studentId":"stu-1","username":"ada.obi"},"pinLockedUntil":)"
            R"("2020-01-01T00:00:00+00:00","pinSet":true,"practices":2,"spellingRequest":)"
            R"({"newName":"Ada Obih","status":"pending"}})");
}

TEST(SeatView, EmptySeatWritesEveryMemberAsNull) {
  auto view = seat_view(repo::SeatRow{.id = "s1", .number = 1});
  // Absent values are written as null and not left out, but practices becomes 0 and pinSet false,
  // so readers can count on these members being there.
  EXPECT_EQ(json::to_text(view),
            R"({"id":"s1","number":1,"owner":null,"leftAt":null,"lastPracticeAt":null,)"
            R"("practices":0,"spellingRequest":null,"pinSet":false,"pinLockedUntil":null})");
}

TEST(SeatViews, KeepsRowOrderAndMatchesStatisticsExactly) {
  std::vector<repo::SeatRow> rows = {
      {.id = "b", .number = 1}, {.id = "a", .number = 2}, {.id = "C", .number = 3}};
  // Statistics are looked up by seat id, so their own order has no effect: the views come out as
  // b, a, C like the rows. An entry that matches no row is ignored.
  repo::SeatPracticeStats stats = {{"a", {4, "2026-01-01T00:00:00.000Z"}},
                                   {"c", {9, "2026-01-02T00:00:00.000Z"}}};
  auto views = seat_views(rows, stats);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0].id, "b");
  EXPECT_EQ(views[0].practices, 0);
  EXPECT_EQ(views[1].practices, 4);
  EXPECT_EQ(views[1].last_practice_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(views[2].practices, 0);  // "c" is another seat than "C"
}

}  // namespace
}  // namespace zelto::learner
