/*
 * These tests cover the competition record itself: which status changes are allowed, what each one
 * stamps and logs, and how the record is read and written as JSON. A record moves from Ready to
 * Open to Ended, or straight from Ready to Ended, and does not go back. The status is held both in
 * a column and inside the JSON, so several tests check the two together. Changes depend on the
 * status the row has at the time of writing, which is what the stale-write and two-thread tests
 * exercise. The last table checks class eligibility without a store.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "competition/competition.h"
#include "competition/fixture.h"
#include "db/repo_activity.h"
#include "seat_view.h"

namespace zelto::competition {
namespace {

using testing::CompetitionTest;
using Status = CompetitionStatus;

// The pointer must hold an exception, since rethrowing a null one is undefined. Both callers pass
// std::current_exception() from inside a catch block.
std::string error_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

class Lifecycle : public CompetitionTest {
 protected:
  // Reads at most 50 lines, far more than one case writes, so comparing the whole list also
  // catches unexpected extra lines.
  std::vector<std::string> activity() {
    std::vector<std::string> texts;
    for (const auto& line : run(repo::recent_activity(db, 50))) texts.push_back(line.text);
    return texts;
  }

  // Runs `body` and gives its error text, or "" when it succeeded.
  template <class F>
  std::string outcome(F body) {
    try {
      body();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// Each status meets each event once, nine cases in all. Start works from Ready alone, and delete
// likewise. End also accepts Ended, where it succeeds without adding an activity line.
TEST_F(Lifecycle, StateTable) {
  enum class Event { Start, End, Delete };
  const struct {
    const char* name;
    Status from;
    Event event;
    std::string error;
    std::optional<Status> to;  // none: the row is gone
    // The two stamp flags are not looked at when the row is expected to be gone.
    bool started_at;
    bool ended_at;
    std::vector<std::string> lines;
  } cases[] = {
      {"start ready",
       Status::Ready,
       Event::Start,
       "",
       Status::Open,
       true,
       false,
       {"Competition Contest c started."}},
      {"start open",
       Status::Open,
       Event::Start,
       std::string(kAlreadyStarted),
       Status::Open,
       true,
       false,
       {}},
      {"start ended",
       Status::Ended,
       Event::Start,
       std::string(kAlreadyStarted),
       Status::Ended,
       true,
       true,
       {}},
      {"end ready",
       Status::Ready,
       Event::End,
       "",
       Status::Ended,
       false,
       true,
       {"Competition Contest c ended."}},
      {"end open",
       Status::Open,
       Event::End,
       "",
       Status::Ended,
       true,
       true,
       {"Competition Contest c ended."}},
      {"end ended", Status::Ended, Event::End, "", Status::Ended, true, true, {}},
      {"delete ready", Status::Ready, Event::Delete, "", std::nullopt, false, false, {}},
      {"delete open",
       Status::Open,
       Event::Delete,
       std::string(kKeepsResults),
       Status::Open,
       true,
       false,
       {}},
      {"delete ended",
       Status::Ended,
       Event::Delete,
       std::string(kKeepsResults),
       Status::Ended,
       true,
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the id c and compares the full activity list, so rows and lines from the
    // case before must go.
    exec("DELETE FROM Competition; DELETE FROM Activity;");
    const Competition before = put_competition("c", c.from);
    // Stays empty when the call throws and for a delete, which returns no record; the comparison
    // with the stored record is then skipped.
    std::optional<Competition> returned;
    const std::string error = outcome([&] {
      switch (c.event) {
        case Event::Start:
          returned = run(start(app, "c"));
          break;
        case Event::End:
          returned = run(end(app, "c"));
          break;
        case Event::Delete:
          run(delete_competition(app, "c"));
          break;
      }
    });
    EXPECT_EQ(error, c.error);
    const auto row = run(repo::get_competition(db, "c"));
    // This must stop the test on a mismatch, because the lines below dereference both the row and
    // the expected status.
    ASSERT_EQ(row.has_value(), c.to.has_value());
    EXPECT_EQ(activity(), c.lines);
    if (!row) continue;
    const Competition stored = read_competition(row->json);
    EXPECT_EQ(stored.status, *c.to);
    EXPECT_EQ(stored.started_at.has_value(), c.started_at);
    EXPECT_EQ(stored.ended_at.has_value(), c.ended_at);
    // The JSON was checked above; this query checks that the status column was changed along with
    // it.
    EXPECT_EQ(count("SELECT count(*) FROM Competition WHERE status = '" +
                    std::string(json::variant_text(*c.to)) + "'"),
              1);
    if (returned) {
      EXPECT_EQ(*returned, stored);
    }
    // Nothing else of the record ever changes.
    EXPECT_EQ(stored.created_at, before.created_at);
    EXPECT_EQ(stored.questions, before.questions);
  }
}

TEST_F(Lifecycle, UnknownIdsFail) {
  EXPECT_EQ(outcome([&] { run(start(app, "nope")); }), kNotHere);
  EXPECT_EQ(outcome([&] { run(end(app, "nope")); }), kNotHere);
  EXPECT_EQ(outcome([&] { run(load(app, "nope")); }), kNotHere);
  // Deleting an unknown id reports the same error as deleting a started competition, not the "not
  // here" error of the other calls.
  EXPECT_EQ(outcome([&] { run(delete_competition(app, "nope")); }), kKeepsResults);
}

TEST_F(Lifecycle, ChangesStampTheClockAndLoadGivesThePaper) {
  // The ids are out of order on purpose, so a paper that came back sorted would fail.
  put_competition("c", Status::Ready, {}, {"q9", "q3", "q5"});
  clock.advance(std::chrono::minutes(5));
  // The insert moved the clock one second, so the start falls at 08:05:01 and the end at 08:10:01.
  // Different times show that ending leaves the start stamp alone.
  const std::string started = now();
  EXPECT_EQ(run(start(app, "c")).started_at, started);
  clock.advance(std::chrono::minutes(5));
  const Competition ended = run(end(app, "c"));
  EXPECT_EQ(ended.started_at, started);
  EXPECT_EQ(ended.ended_at, now());
  const Loaded loaded = run(load(app, "c"));
  EXPECT_EQ(loaded.competition, ended);
  EXPECT_EQ(loaded.paper, (std::vector<std::string>{"q9", "q3", "q5"}));
}

// The last argument of save_status is the status the writer believes is stored. Here the row went
// from Ready to Ended after the read, so the write finds no match, returns false and leaves the
// row as it was.
TEST_F(Lifecycle, AStaleStatusChangeWritesNothing) {
  const Competition read = put_competition("c", Status::Ready);
  run(end(app, "c"));
  Competition stale = read;
  stale.status = Status::Open;
  EXPECT_FALSE(run(save_status(app, stale, Status::Ready)));
  EXPECT_EQ(stored_status("c"), Status::Ended);
  EXPECT_EQ(count("SELECT count(*) FROM Competition WHERE status = 'ended'"), 1);
}

// Starts and ends racing on many competitions: an end always ends, a start that lost fails, and
// nothing ended is ever open again.
TEST_F(Lifecycle, OverlappingEndAndStartNeverReviveAnEndedCompetition) {
  constexpr int kCompetitions = 40;
  for (int i = 0; i < kCompetitions; ++i) put_competition("c" + std::to_string(i), Status::Ready);
  // Both lists get their full size before the threads begin. Each thread then writes to its own
  // list and nothing is resized, so no lock is needed.
  std::vector<std::string> start_errors(kCompetitions);
  std::vector<std::string> end_errors(kCompetitions);
  // Errors are caught inside the loop because an exception leaving a thread's function would end
  // the whole program. It also lets the remaining competitions run.
  std::thread starter([&] {
    for (int i = 0; i < kCompetitions; ++i) {
      try {
        run(start(app, "c" + std::to_string(i)));
      } catch (...) {
        start_errors[i] = error_of(std::current_exception());
      }
    }
  });
  std::thread ender([&] {
    for (int i = 0; i < kCompetitions; ++i) {
      try {
        run(end(app, "c" + std::to_string(i)));
      } catch (...) {
        end_errors[i] = error_of(std::current_exception());
      }
    }
  });
  // Both threads must be joined before their error lists are read.
  starter.join();
  ender.join();
  for (int i = 0; i < kCompetitions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(end_errors[i], "");
    // Either order is valid. If start comes first, both calls succeed and the record passes
    // through Open; if end comes first, start finds it Ended and reports that it was already
    // started. The final status is the same.
    EXPECT_TRUE(start_errors[i].empty() || start_errors[i] == kAlreadyStarted) << start_errors[i];
    EXPECT_EQ(stored_status("c" + std::to_string(i)), Status::Ended);
  }
  // Counts rows where the column and the JSON both say ended, so a write that changed one without
  // the other would lower the total.
  EXPECT_EQ(count("SELECT count(*) FROM Competition WHERE status = 'ended' AND "
                  "json_extract(json, '$.status') = 'ended'"),
            kCompetitions);
}

// An unknown key is ignored, but a missing createdAt, a repeated id or an unknown status is
// refused with a DecodeError.
TEST_F(Lifecycle, StoredRecordsReadStrictly) {
  const struct {
    const char* text;
    bool reads;
  } cases[] = {
      {R"({"id":"a","name":"n","exam":"jamb","subjects":["x"],"questions":1,"durationSec":60,)"
       R"("status":"open","createdAt":"t","extra":1})",
       true},
      {R"({"id":"a","name":"n","exam":"jamb","subjects":["x"],"questions":1,"durationSec":60,)"
       R"("status":"open"})",
       false},
      {R"({"id":"a","id":"b","name":"n","exam":"jamb","subjects":["x"],"questions":1,)"
       R"("durationSec":60,"status":"open","createdAt":"t"})",
       false},
      {R"({"id":"a","name":"n","exam":"jamb","subjects":["x"],"questions":1,"durationSec":60,)"
       R"("status":"paused","createdAt":"t"})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.reads) {
      EXPECT_THROW(read_competition(c.text), json::DecodeError);
      continue;
    }
    const Competition read = read_competition(c.text);
    EXPECT_EQ(read.year, std::nullopt);
    EXPECT_TRUE(read.classes.empty());
    // Writing gives the full form: the unknown key is dropped, absent optional fields become null
    // and absent classes become an empty list.
    EXPECT_EQ(write_competition(read),
              R"({"id":"a","name":"n","exam":"jamb","subjects":["x"],"year":null,"classes":[],)"
              R"("questions":1,"durationSec":60,"status":"open","createdAt":"t",)"
              R"("startedAt":null,"endedAt":null})");
  }
}

TEST(Eligibility, Table) {
  // With owner set to false the class name is ignored, because the view then has no owner to carry
  // it.
  auto seat = [](std::optional<std::string> class_name, bool owner = true) {
    learner::SeatView view;
    view.id = "s";
    if (owner) view.owner = learner::SeatOwner{"Ada", "ada", class_name, "", "", ""};
    return view;
  };
  // An empty class list admits any owned seat, even one with no class, but a seat without an owner
  // is always refused. Spaces, tabs and case are ignored on both sides, so " JSS1 ", "SS3" admits
  // "ss3" with a trailing tab. In "ÉCOLE" the plain letters fold but the É does not, so it differs
  // from "école".
  const struct {
    std::vector<std::string> classes;
    learner::SeatView seat;
    bool eligible;
  } cases[] = {
      {{}, seat(std::nullopt, false), false},   {{"SS3"}, seat(std::nullopt, false), false},
      {{}, seat(std::nullopt), true},           {{}, seat("SS3"), true},
      {{"SS3"}, seat(std::nullopt), false},     {{"SS3 GOLD"}, seat(" ss3 gold"), true},
      {{" JSS1 ", "SS3"}, seat("ss3\t"), true}, {{"SS3"}, seat("SS2"), false},
      {{"ÉCOLE"}, seat("école"), false},  // only A to Z fold
      {{"école"}, seat("école"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_eligible(c.classes, c.seat), c.eligible);
  }
}

}  // namespace
}  // namespace zelto::competition
