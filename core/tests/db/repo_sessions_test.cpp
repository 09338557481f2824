/*
 * Drives the session queries of the repository against the fixture's database and compares what
 * they store with rows held in memory. Tests build an in-progress row with session(), turn it into
 * a submitted one with finished() where needed, insert it, run the query and read the result back.
 * Single rows are compared whole, so a write that touches an unrelated column shows up; lists are
 * reduced to their ids. Times are text in one fixed-width UTC form, so the order of the strings is
 * also the order in time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "db/repo.h"
#include "db/repo_fixture.h"
#include "db/repo_internal.h"
#include "util/clock.h"
#include "util/time.h"

namespace zelto::repo {
namespace {

using testing::RepoTest;

// Gives a valid open session in which id, surface, seat and start time vary; everything not set
// here keeps the default of SessionRow. Two rows built with the same arguments are equal, which
// the whole-row comparisons rely on.
SessionRow session(std::string id, std::string surface, std::optional<std::string> seat,
                   std::string started_at) {
  SessionRow s;
  s.id = std::move(id);
  s.surface = std::move(surface);
  s.seat_id = std::move(seat);
  s.config_json = R"({"exam":"jamb"})";
  s.question_ids_json = R"(["q1","q2"])";
  s.answers_json = "{}";
  s.typed_json = "{}";
  s.started_at = std::move(started_at);
  s.duration_sec = 3600;
  s.status = "in_progress";
  return s;
}

// Takes the row by value, so the caller's open row stays as it was. Status, submission time and
// result change together, while time_used_sec keeps its earlier value.
SessionRow finished(SessionRow s, std::string status, std::string submitted_at) {
  s.status = std::move(status);
  s.submitted_at = std::move(submitted_at);
  s.result_json = R"({"score":1})";
  return s;
}

// Keeps the order of the rows, so comparing the ids also checks the ORDER BY of the query.
std::vector<std::string> ids(const std::vector<SessionRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

class Sessions : public RepoTest {
 protected:
  void insert(SessionRow row) { run(insert_session(db, std::move(row))); }
  std::optional<SessionRow> get(const std::string& id) { return run(get_session(db, id)); }
};

// The first row fills the optional columns and the second leaves them unset, so a lost or swapped
// column and a null read back as a value would both break equality.
TEST_F(Sessions, InsertedRowsReadBackWholeAndUnknownIdsAreAbsent) {
  SessionRow full = finished(session("s1", "learn", "seat-1", "2026-01-01T10:00:00.000Z"),
                             "submitted", "2026-01-01T11:00:00.000Z");
  full.username = "ada";
  full.display_name = "Ada O.";
  // The index 7 lies past the two question ids of session(); storing a row does not check the
  // position against the list.
  full.current = 7;
  // 12.25 has an exact binary form, so plain equality after the round trip is sound.
  full.time_used_sec = 12.25;
  full.theory_json = "[]";
  full.uploaded_at = "2026-01-01T12:00:00.000Z";
  full.server_session_id = "srv-1";
  full.machine = "Chrome on Linux at 127.0.0.1";
  insert(full);
  const SessionRow bare = session("s2", "me", std::nullopt, "2026-01-01T10:00:00.000Z");
  insert(bare);

  EXPECT_EQ(get("s1"), full);
  EXPECT_EQ(get("s2"), bare);
  EXPECT_EQ(get("s3"), std::nullopt);
  try {
    // A second insert of the same id has to fail rather than replace the row. The error carries
    // the primary result code, so comparing with SQLITE_CONSTRAINT is enough.
    insert(bare);
    FAIL() << "inserted twice";
  } catch (const db::SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
  }
}

// Each guarded write changes an in-progress row and reports it; on a finished or unknown row it
// changes nothing and reports false, without failing.
TEST_F(Sessions, GuardedWritesChangeOnlyInProgressSessions) {
  struct Case {
    const char* name;
    std::function<bool(const std::string& id)> write;
    // Applies to the expected row what the write should do to the stored one. Any column it does
    // not mention must therefore keep its inserted value.
    std::function<void(SessionRow&)> expect_change;
  };
  const Case cases[] = {
      {"save_progress",
       [&](const std::string& id) {
         return run(save_progress(db, id, R"({"q1":"A"})", R"({"q2":"x"})", 1, 30.5));
       },
       [](SessionRow& s) {
         s.answers_json = R"({"q1":"A"})";
         s.typed_json = R"({"q2":"x"})";
         s.current = 1;
         s.time_used_sec = 30.5;
       }},
      {"save_time_used", [&](const std::string& id) { return run(save_time_used(db, id, 42.0)); },
       [](SessionRow& s) { s.time_used_sec = 42.0; }},
      {"finish_session",
       [&](const std::string& id) {
         // Finishing writes status, submission time, result and used time in one call. The result
         // and the time given here replace whatever progress had been saved.
         return run(finish_session(db, id, "auto_submitted", "2026-01-02T00:00:00.000Z",
                                   R"({"score":9})", 3600.0));
       },
       [](SessionRow& s) {
         s.status = "auto_submitted";
         s.submitted_at = "2026-01-02T00:00:00.000Z";
         s.result_json = R"({"score":9})";
         s.time_used_sec = 3600.0;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string open_id = "open-" + std::to_string(n);
    // The increment sits on the second id so that both rows of a case share a number: open-0 and
    // done-0, then open-1 and done-1. The table is not emptied between cases, so repeated ids
    // would fail on insert.
    const std::string done_id = "done-" + std::to_string(n++);
    SessionRow open = session(open_id, "me", std::nullopt, "2026-01-01T10:00:00.000Z");
    const SessionRow done =
        finished(session(done_id, "me", std::nullopt, "2026-01-01T09:00:00.000Z"), "submitted",
                 "2026-01-01T09:30:00.000Z");
    insert(open);
    insert(done);

    EXPECT_TRUE(c.write(open_id));
    // The expected row is changed after the write has reported success and before the read, so the
    // comparison below covers the stored effect as well as the returned flag.
    c.expect_change(open);
    EXPECT_EQ(get(open_id), open);

    EXPECT_FALSE(c.write(done_id));
    // Checks the row besides the flag, since a write could return false and still have altered a
    // finished session.
    EXPECT_EQ(get(done_id), done);
    // An unknown id gives the same false as a finished one, so a caller cannot tell the two apart
    // from the result.
    EXPECT_FALSE(c.write("unknown"));
  }
}

// Uses a submitted row, on which the guarded writes return false, to show that marks and upload
// data can still be stored after a session has ended.
TEST_F(Sessions, MarksAndUploadsChangeRowsWhateverTheirStatus) {
  util::ManualClock clock;
  SessionRow done = finished(session("s1", "me", std::nullopt, "2026-01-01T10:00:00.000Z"),
                             "submitted", "2026-01-01T11:00:00.000Z");
  insert(done);
  run(save_marks(db, "s1", R"({"score":5})", std::string("[1]")));
  run(mark_uploaded(db, "s1", "srv-9", clock));
  done.result_json = R"({"score":5})";
  done.theory_json = "[1]";
  // The stamp comes from the clock handed to mark_uploaded. Reading that clock again gives the
  // same time because nothing advances it in between.
  done.uploaded_at = util::row_stamp(clock.now());
  done.server_session_id = "srv-9";
  EXPECT_EQ(get("s1"), done);

  // Passing no theory text clears the column instead of keeping the earlier "[1]". A caller that
  // wants to keep it has to pass it again.
  run(save_marks(db, "s1", R"({"score":6})", std::nullopt));
  EXPECT_EQ(get("s1")->theory_json, std::nullopt);
  // Neither call fails when no row matches, so an unknown id passes silently.
  EXPECT_NO_THROW(run(save_marks(db, "unknown", "{}", std::nullopt)));
  EXPECT_NO_THROW(run(mark_uploaded(db, "unknown", "srv", clock)));
}

TEST_F(Sessions, OpenSessionIsTheLatestStartedOfItsSurfaceAndSeat) {
  insert(session("me-old", "me", std::nullopt, "2026-01-01T10:00:00.000Z"));
  insert(session("me-new", "me", std::nullopt, "2026-01-01T11:00:00.000Z"));
  // This row started last of the "me" sessions, at 12:00, but is finished, so the open one from
  // 11:00 must win.
  insert(finished(session("me-done", "me", std::nullopt, "2026-01-01T12:00:00.000Z"), "submitted",
                  "2026-01-01T12:30:00.000Z"));
  insert(session("a-old", "learn", "seat-a", "2026-01-01T10:00:00.000Z"));
  insert(session("a-new", "learn", "seat-a", "2026-01-01T10:30:00.000Z"));
  insert(session("b", "learn", "seat-b", "2026-01-01T11:30:00.000Z"));

  struct Case {
    std::string surface;
    std::optional<std::string> seat;
    std::optional<std::string> expected;
  };
  // A missing seat means no seat filter, not "sessions without a seat": for "learn" it yields b,
  // started at 11:30, ahead of a-new from 10:30. A given seat does not match rows whose seat is
  // null, so "me" with seat-a finds nothing.
  const Case cases[] = {
      {"me", std::nullopt, "me-new"},    {"learn", "seat-a", "a-new"},
      {"learn", "seat-b", "b"},          {"learn", std::nullopt, "b"},
      {"learn", "seat-c", std::nullopt}, {"me", "seat-a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface + " " + c.seat.value_or("-"));
    const auto found = run(find_open_session(db, c.surface, c.seat));
    // Reduces the row to its id while keeping "nothing found" as an empty optional, so both
    // outcomes compare in one line.
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected);
  }
}

// Parameters are numbered by the filters present, so the limit moves from ?1 with no filter to ?2
// with one and ?3 with both. A fixed number per filter would leave a hole when the surface is
// absent, and values bound in sequence would land in the wrong place. The texts are compared
// exactly, so changed spacing fails too.
TEST_F(Sessions, FinishedSessionTextsNumberTheirParametersWithoutGaps) {
  const std::string head =
      "SELECT " + std::string(kSessionColumns) + " FROM Session WHERE status <> 'in_progress'";
  EXPECT_EQ(detail::finished_sessions_sql(false, false),
            head + " ORDER BY submittedAt DESC LIMIT ?1");
  EXPECT_EQ(detail::finished_sessions_sql(true, false),
            head + " AND surface = ?1 ORDER BY submittedAt DESC LIMIT ?2");
  EXPECT_EQ(detail::finished_sessions_sql(false, true),
            head + " AND seatId = ?1 ORDER BY submittedAt DESC LIMIT ?2");
  EXPECT_EQ(detail::finished_sessions_sql(true, true),
            head + " AND surface = ?1 AND seatId = ?2 ORDER BY submittedAt DESC LIMIT ?3");
}

// The rows share one start time, so the expected orders can come from the submission times alone.
// From latest to earliest these are m1 12:00, a2 11:00, n1 10:00, a1 09:00 and m2 08:30.
TEST_F(Sessions, FinishedAndUnsentListsFilterOrderAndLimit) {
  insert(session("open", "learn", "seat-a", "2026-01-01T08:00:00.000Z"));
  insert(finished(session("a1", "learn", "seat-a", "2026-01-01T08:00:00.000Z"), "submitted",
                  "2026-01-01T09:00:00.000Z"));
  insert(finished(session("a2", "learn", "seat-a", "2026-01-01T08:00:00.000Z"), "auto_submitted",
                  "2026-01-01T11:00:00.000Z"));
  insert(finished(session("n1", "learn", std::nullopt, "2026-01-01T08:00:00.000Z"), "submitted",
                  "2026-01-01T10:00:00.000Z"));
  SessionRow sent = finished(session("m1", "me", std::nullopt, "2026-01-01T08:00:00.000Z"),
                             "submitted", "2026-01-01T12:00:00.000Z");
  // An upload time takes the row out of the unsent list and count but leaves it among the finished
  // sessions.
  sent.uploaded_at = "2026-01-01T12:01:00.000Z";
  insert(sent);
  insert(finished(session("m2", "me", std::nullopt, "2026-01-01T08:00:00.000Z"), "submitted",
                  "2026-01-01T08:30:00.000Z"));

  struct Case {
    std::optional<std::string> surface;
    std::optional<std::string> seat;
    std::int64_t limit;
    std::vector<std::string> expected;
  };
  // The limit applies after filtering and ordering: for "learn" and seat-a both a2 and a1 match,
  // and a limit of 1 keeps the later a2. The seatless n1 appears when no seat is asked for.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 10, {"m1", "a2", "n1", "a1", "m2"}},
      {std::nullopt, std::nullopt, 2, {"m1", "a2"}},
      {"learn", std::nullopt, 10, {"a2", "n1", "a1"}},
      {std::nullopt, "seat-a", 10, {"a2", "a1"}},
      {"learn", "seat-a", 1, {"a2"}},
      {"me", "seat-a", 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface.value_or("-") + " " + c.seat.value_or("-"));
    EXPECT_EQ(ids(run(finished_sessions(db, c.surface, c.seat, c.limit))), c.expected);
  }

  // Unsent results come oldest first, the reverse of the finished list, so a small limit takes
  // those that have waited longest. The count has no limit and stays at 4; neither the open
  // session nor the uploaded m1 is in it.
  EXPECT_EQ(ids(run(unsent_sessions(db, 10))), (std::vector<std::string>{"m2", "a1", "n1", "a2"}));
  EXPECT_EQ(ids(run(unsent_sessions(db, 2))), (std::vector<std::string>{"m2", "a1"}));
  EXPECT_EQ(run(count_unsent_results(db)), 4);
}

// With no rows the count is a plain 0 and the lists are empty; none of these queries treats an
// empty table as an error.
TEST_F(Sessions, EmptyTableGivesNothing) {
  EXPECT_EQ(run(count_unsent_results(db)), 0);
  EXPECT_TRUE(run(unsent_sessions(db, 100)).empty());
  EXPECT_TRUE(run(finished_sessions(db, std::nullopt, std::nullopt, 100)).empty());
  EXPECT_TRUE(run(competition_sessions(db, "c1")).empty());
  EXPECT_EQ(run(find_open_session(db, "me", std::nullopt)), std::nullopt);
}

TEST_F(Sessions, CompetitionSessionsAreFoundThroughTheExpressionIndex) {
  // The two c1 rows hold their keys in different order, so the match has to be on the value inside
  // the JSON and not on the text of the config.
  const struct {
    const char* id;
    const char* config;
  } rows[] = {
      {"c1-open", R"({"exam":"jamb","competitionId":"c1"})"},
      {"c1-done", R"({"competitionId":"c1","exam":"jamb"})"},
      {"c2", R"({"competitionId":"c2"})"},
      {"null", R"({"competitionId":null})"},
      {"none", R"({"exam":"jamb"})"},
  };
  for (const auto& r : rows) {
    SessionRow s = session(r.id, "learn", "seat-a", "2026-01-01T08:00:00.000Z");
    s.config_json = r.config;
    insert(s);
  }
  // One of the c1 sessions is finished to show that the lookup does not filter by status.
  run(finish_session(db, "c1-done", "submitted", "2026-01-01T09:00:00.000Z", "{}", 10));

  auto found = ids(run(competition_sessions(db, "c1")));
  // Sorted here because the test does not rely on any order from the query.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"c1-done", "c1-open"}));
  EXPECT_EQ(ids(run(competition_sessions(db, "c2"))), std::vector<std::string>{"c2"});
  // A JSON null must not be taken for the text "null", so this lookup finds nothing.
  EXPECT_TRUE(run(competition_sessions(db, "null")).empty());

  // SQLite uses an index on an expression when the query repeats that expression, so changing one
  // side alone would turn the lookup into a scan with the same results. The plan is checked for
  // that reason; its single line also rules out a separate sorting step.
  const auto lines = plan(detail::competition_sessions_sql());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("USING INDEX Session_competition"), std::string::npos) << lines[0];
}

// A stored value of the wrong type is an error on reading, not something to convert or skip.
TEST_F(Sessions, RowsMapStrictlyAndOneBadRowFailsTheList) {
  struct Case {
    const char* name;
    const char* damage;
    bool fails;
  };
  // SQLite lets a column hold values of other types, so plain UPDATE statements can plant them.
  // The cast in the UTF-8 case stores the bytes as text, which leaves the encoding as the thing to
  // reject, since the byte FF never occurs in UTF-8.
  const Case cases[] = {
      {"blob config", "UPDATE Session SET configJson = X'7B7D' WHERE id = 'bad'", true},
      {"real current", "UPDATE Session SET current = 1.5 WHERE id = 'bad'", true},
      {"text duration", "UPDATE Session SET durationSec = 'long' WHERE id = 'bad'", true},
      {"blob seat", "UPDATE Session SET seatId = X'00' WHERE id = 'bad'", true},
      {"invalid UTF-8 answers",
       "UPDATE Session SET answersJson = CAST(X'7BFF7D' AS TEXT) WHERE id = 'bad'", true},
      {"text time used", "UPDATE Session SET timeUsedSec = 'x' WHERE id = 'bad'", true},
      {"integer written by hand", "UPDATE Session SET timeUsedSec = 90", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case inserts the same two ids, so the rows of the case before have to go first.
    exec("DELETE FROM Session");
    insert(finished(session("good", "me", std::nullopt, "2026-01-01T08:00:00.000Z"), "submitted",
                    "2026-01-01T09:00:00.000Z"));
    insert(finished(session("bad", "me", std::nullopt, "2026-01-01T08:00:00.000Z"), "submitted",
                    "2026-01-01T10:00:00.000Z"));
    exec(c.damage);
    if (c.fails) {
      // One damaged row fails the whole list, although the other row is still readable on its own.
      // Callers get an error rather than a list that is silently short.
      EXPECT_THROW(run(finished_sessions(db, std::nullopt, std::nullopt, 10)), db::SqliteError);
      EXPECT_THROW(run(get_session(db, "bad")), db::SqliteError);
      EXPECT_NO_THROW(run(get_session(db, "good")));
    } else {
      EXPECT_EQ(run(finished_sessions(db, std::nullopt, std::nullopt, 10)).size(), 2u);
    }
  }
  // Reads what the last case left behind, so that case has to stay last. Its UPDATE wrote the
  // integer 90, which reads back as 90.0.
  EXPECT_EQ(get("bad")->time_used_sec, 90.0);
}

}  // namespace
}  // namespace zelto::repo
