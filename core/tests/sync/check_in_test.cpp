// The check-in end to end: a real store, the fake online service, and what each side keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "app/app.h"
#include "db/repo.h"
#include "exam/fixtures.h"
#include "state.h"
#include "sync/sync.h"
#include "sync/check_in_fixture.h"
#include "usage.h"
#include "util/log.h"

namespace zelto::sync {
namespace {

using Json = nlohmann::json;
using exam::testing::error_text;
using testing::CheckInTest;
using testing::wait_for;

// Every object under `value` has its keys in ascending byte order, as written.
bool keys_ascending(const nlohmann::ordered_json& value) {
  // An array has no keys of its own, so it passes when every element in it passes; an empty array
  // passes too.
  if (value.is_array()) return std::all_of(value.begin(), value.end(), keys_ascending);
  if (!value.is_object()) return true;
  std::string previous;
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    // The comparison is strict and by bytes, so "B" must come before "a". `first` keeps the first
    // key from being compared with the initial `previous`, which is no key at all.
    if (!first && !(previous < key)) return false;
    if (!keys_ascending(member)) return false;
    previous = key;
    first = false;
  }
  return true;
}

// The store holds 102 finished sessions and 2001 usage entries, both above what one request
// carries. The check-in must send a single request with the oldest 100 and 2000, then stop,
// leaving 2 results and 1 entry behind. The report's count is what was sent, not what was waiting.
TEST_F(CheckInTest, SendsAtMostOneHundredResultsAndTwoThousandEntriesInTheServicesShape) {
  sign_in_personal();
  insert_finished(101);
  // The earliest session carries the members that appear only sometimes.
  auto waec = finished_session("early-waec", "2025-01-15T08:00:00+00:00");
  waec.seat_id = "seat-7";
  // Of the sessions here only this one has a year, and its exam kind is the one sent with an
  // `examMode`, so both optional members show up in results[0].
  waec.config_json = exam::write_config(
      {.surface = "me", .exam = exam::ExamKind::Waec, .subjects = {"English"}, .year = "2021", .with_theory = true});
  // The typed answer for q3 goes out with its spaces untouched. The one for q2 is only white
  // space, so it doesn't count and q2 keeps the choice from `answers_json`: index 0 becomes "A",
  // as index 1 becomes "B" for q1.
  waec.typed_json = R"({"q3":"  an answer  ","q2":" \n "})";
  // 3599.5 seconds are 59.99 minutes and are sent as 59, so minutes are cut down, not rounded.
  waec.time_used_sec = 3599.5;
  // Without a submission time the result is sent with its start time as `submittedAt`, which is
  // why both read 07:00 below. That is still before the first "s…" session of February, so this
  // one leads the list.
  waec.submitted_at.reset();
  waec.started_at = "2025-01-15T07:00:00+00:00";
  insert(waec);
  log_usage(2001);

  const CheckInReport report = run(check_in(*app));
  EXPECT_EQ(report, (CheckInReport{.results_sent = 100, .theory_marked = 0, .seats_updated = 0,
                                   .packs_with_updates = 0}));

  const auto requests = check_in_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The raw body is parsed again as `ordered_json` because a plain `nlohmann::json` sorts its keys
  // itself, and the check would then pass whatever order was sent.
  const auto body = nlohmann::ordered_json::parse(requests[0]["body"].get<std::string>());
  EXPECT_TRUE(keys_ascending(body["variables"])) << body["variables"].dump().substr(0, 400);
  const auto& input = requests[0]["variables"]["i"];
  EXPECT_EQ(input["packs"], Json::array());
  ASSERT_EQ(input["usage"].size(), 2000u);
  EXPECT_EQ(input["usage"][0]["seq"], 1);
  EXPECT_EQ(input["usage"][1999]["seq"], 2000);
  // A usage entry carries its absent seat as an explicit null, whereas a result leaves out an
  // absent seat altogether.
  EXPECT_TRUE(input["usage"][0]["seatId"].is_null());
  EXPECT_TRUE(input["usage"][0].contains("data"));
  EXPECT_EQ(input["device"]["deviceId"], app->machine_id);
  EXPECT_EQ(input["device"]["platform"], "linux");
  EXPECT_EQ(input["device"]["appVersion"], "0.3.0");

  const auto& results = input["results"];
  ASSERT_EQ(results.size(), 100u);
  // The whole object is compared, so a member too many fails as surely as a missing one. Key order
  // plays no part here; the raw body was checked for that above.
  EXPECT_EQ(results[0], (Json{{"answers", {{{"answer", "B"}, {"questionId", "q1"}},
                                           {{"answer", "A"}, {"questionId", "q2"}},
                                           {{"answer", "  an answer  "}, {"questionId", "q3"}}}},
                              {"clientSessionId", "early-waec"},
                              {"exam", "waec"},
                              {"examMode", "full"},
                              {"questionIds", {"q1", "q2", "q3"}},
                              {"scores", {{{"score", 5.0}, {"subject", "English"}}}},
                              {"seatId", "seat-7"},
                              {"startedAt", "2025-01-15T07:00:00+00:00"},
                              {"subjects", {"English"}},
                              {"submittedAt", "2025-01-15T07:00:00+00:00"},
                              {"timeSpentMin", 59},
                              {"year", "2021"}}));
  // A JAMB result has no examMode, seatId or year member at all.
  EXPECT_EQ(results[1]["clientSessionId"], "s000");
  EXPECT_FALSE(results[1].contains("examMode") || results[1].contains("seatId") || results[1].contains("year"));
  // The fixture's sessions used 600 seconds, which makes 10 minutes.
  EXPECT_EQ(results[1]["timeSpentMin"], 10);
  // "early-waec" takes index 0, so index 99 is s098, and s099 and s100 stay behind.
  EXPECT_EQ(results[99]["clientSessionId"], "s098");
  expect_no_failures();

  // The answer acknowledged what was sent; the rest waits for the next check-in.
  EXPECT_EQ(unsent(), 2);
  // Entry 2001 is the one that didn't fit.
  EXPECT_EQ(unacked(), 1);
  EXPECT_TRUE(get("lastCheckInAt"));
  EXPECT_TRUE(app->online.load());
  // The activity list has its newest line at the front.
  EXPECT_EQ(activity().front(), "Connected to Zelto: 100 results sent, 0 seats checked");
  // Session s050 went out with the batch, so the id that the service gave it must now be in the
  // local row.
  EXPECT_TRUE(run(repo::get_session(app->db, "s050"))->server_session_id);
}

// The sender can't tell a lost request from a lost answer, so it must keep everything as unsent
// and send it all again. That is only harmless because the service recognises the repeats.
TEST_F(CheckInTest, AnswerLostAfterTheServiceStoredItIsResentWithNothingLostOrDoubled) {
  sign_in_personal();
  insert_finished(3);
  log_usage(5);
  // With `process` true the fake stores the request's contents and then closes the connection
  // without an answer.
  fake->control_post("script", {{"operation", "desktopCheckIn"}, {"action", {{"type", "close"}, {"process", true}}}});

  EXPECT_TRUE(error_text([&] { run(check_in(*app)); }).starts_with("Couldn't reach Zelto: "));
  // Nothing may be marked as sent before an answer has arrived, even though the service already
  // has all of it.
  EXPECT_EQ(unsent(), 3);
  EXPECT_EQ(unacked(), 5);
  EXPECT_FALSE(get("lastCheckInAt"));
  EXPECT_FALSE(app->online.load());

  const CheckInReport report = run(check_in(*app));
  EXPECT_EQ(report.results_sent, 3);
  EXPECT_EQ(unsent(), 0);
  EXPECT_EQ(unacked(), 0);
  const auto stored = fake->control_get("results");
  ASSERT_EQ(stored.size(), 3u);
  // One resend per result shows that the second request reached the stored rows and added no new
  // ones.
  for (const auto& r : stored) EXPECT_EQ(r["resends"], 1) << r.dump();
  EXPECT_EQ(fake->control_get("usage").size(), 5u);
  // A conflict here would mean that an entry was resent under the same number with different
  // contents.
  EXPECT_EQ(fake->control_get("state")["usageConflicts"], Json::array());

  // Once applied, nothing is sent again.
  const CheckInReport again = run(check_in(*app));
  EXPECT_EQ(again.results_sent, 0);
  // The request itself still goes out with an empty list; a check-in with no results is not
  // skipped.
  EXPECT_EQ(check_in_requests().back()["variables"]["i"]["results"], Json::array());
  EXPECT_EQ(activity().front(), "Connected to Zelto: 0 results sent, 0 seats checked");
  expect_no_failures();
}

TEST_F(CheckInTest, RefusedTokenEmptiesOnlyTheSlotAndAsksForThePassword) {
  // The token exists twice: in memory, as `app->cloud_token`, and as the stored setting
  // "cloudToken". A refusal clears the first and must leave the second as it was.
  sign_in_personal();
  set("cloudToken", "sealed-token-text");
  // The scripted action serves a single request, so it has to be set before the check-in that
  // should meet it.
  fake->control_post("script", {{"operation", "desktopCheckIn"},
                                {"action", {{"type", "error"}, {"code", "UNAUTHENTICATED"}, {"message", "Sign in again."}}}});

  EXPECT_EQ(error_text([&] { run(check_in(*app)); }), "NEEDS_PASSWORD");
  EXPECT_EQ(token(), std::nullopt);
  EXPECT_EQ(get("cloudToken"), "sealed-token-text");

  // Without a token nothing is read or sent.
  EXPECT_EQ(error_text([&] { run(check_in(*app)); }), "NEEDS_PASSWORD");
  // The count stays at 1, so the second call gave the same error text without reaching the
  // service.
  EXPECT_EQ(check_in_requests().size(), 1u);
  EXPECT_FALSE(app->online.load());
}

// The cases run one after another on the same app, so a failure that left something behind would
// show in the checks after the loop. No session exists until then.
TEST_F(CheckInTest, EveryFailureSurfacesWithItsTextAndLeavesTheStateAsItWas) {
  sign_in_personal();
  struct Case {
    Json action;
    std::string text;  // the whole text, or its beginning when `prefix`
    bool prefix;
  };
  const std::vector<Case> cases = {
      {{{"type", "error"}, {"code", "BAD_DEVICE"}, {"message", "This computer is known with another key."}},
       "This computer is known with another key.", false},
      {{{"type", "html"}, {"status", 502}, {"body", "<html>down</html>"}}, "Zelto answered badly (502 Bad Gateway): ", true},
      {{{"type", "null-data"}}, "Zelto sent no data (200 OK)", false},
      {{{"type", "body"}, {"json", {{"data", {{"desktopCheckIn", {{"serverTime", "x"}}}}}}}},
       "Zelto sent an unexpected answer: missing field `kind`", false},
      {{{"type", "close"}}, "Couldn't reach Zelto: ", true},
  };
  for (const auto& c : cases) {
    fake->control_post("script", {{"operation", "desktopCheckIn"}, {"action", c.action}});
    const auto text = error_text([&] { run(check_in(*app)); });
    // Where `prefix` is set, the text goes on with details that the test leaves open.
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.text)) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
  // Unlike a refused token, these failures keep the user signed in.
  EXPECT_EQ(token(), "t1");
  EXPECT_FALSE(app->online.load());
  EXPECT_FALSE(get("lastCheckInAt"));

  // A store failure while applying comes back unchanged, after the check-in time was written.
  insert_finished(1);
  // The trigger fails only updates that touch `uploadedAt`, so the request and its answer succeed
  // and the store refuses the step that marks the session as uploaded. It needs the session
  // inserted above, since without a result to mark it would never fire.
  exec("CREATE TRIGGER no_uploads BEFORE UPDATE OF uploadedAt ON Session BEGIN SELECT RAISE(ABORT, 'uploads refused'); END");
  EXPECT_EQ(error_text([&] { run(check_in(*app)); }), "uploads refused");
  // A check-in time in the store therefore doesn't prove that the whole answer was applied; the
  // online flag and the activity line are what a failed apply leaves unset.
  EXPECT_TRUE(get("lastCheckInAt"));
  EXPECT_FALSE(app->online.load());
  EXPECT_EQ(activity(), std::vector<std::string>{});
}

// One session that can't be turned into a result must not block the rest: it is skipped with a
// warning and the check-in succeeds.
TEST_F(CheckInTest, UnuploadableSessionIsLeftOutAndTheOthersGo) {
  sign_in_personal();
  auto no_result = finished_session("no-result", "2025-01-01T10:00:00+00:00");
  no_result.result_json.reset();
  insert(no_result);
  insert_finished(1);
  // The sink has to exist before the check-in runs, or the warning would not be captured.
  log::CaptureSink sink;

  EXPECT_EQ(run(check_in(*app)).results_sent, 1);
  const auto lines = sink.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN zelto_core::sync: result no-result not uploadable: no result"),
            lines.end());
  // The skipped session still counts as unsent, since only what the service received is marked.
  EXPECT_EQ(unsent(), 1);
}

// What happens to a seat depends on its local state as well as the service's. s1 leaves now, s2
// had already left, s3 is unknown here and has left, s4 had left and is back, and s9 exists only
// locally.
TEST_F(CheckInTest, SeatsThatLeftLoseTheirSignInsAndGetOneLineEach) {
  fake->control_post("seed", {{"accounts", {{{"userName", "boss"}, {"kind", "centre"}, {"token", "t2"}}}},
                              {"centres", {{{"ownerUsername", "boss"},
                                            {"seats", {{{"id", "s1"}, {"fullName", "Kemi Ade"}, {"username", "kemi"},
                                                        {"leftAt", "2025-03-01T00:00:00+00:00"}},
                                                       {{"id", "s2"}, {"fullName", "Tolu"}, {"leftAt", "2025-03-02T00:00:00+00:00"}},
                                                       {{"id", "s3"}, {"leftAt", "2025-03-03T00:00:00+00:00"}},
                                                       {{"id", "s4"}, {"fullName", "Back Again"}}}}}}}});
  hold_token("t2");
  std::vector<repo::SeatRow> local(4);
  local[0] = {.id = "s1", .number = 1, .username = "kemi", .full_name = "Kemi Ade"};
  local[1] = {.id = "s2", .number = 2, .full_name = "Tolu", .left_at = "2025-01-01T00:00:00+00:00"};
  local[2] = {.id = "s4", .number = 4, .full_name = "Back Again", .left_at = "2025-01-01T00:00:00+00:00"};
  local[3] = {.id = "s9", .number = 9, .full_name = "Not Listed"};
  run(repo::mirror_seats(app->db, local, clock));
  const auto since = app->clock.now();
  // s1, s2 and s9 get live sign-ins; only s1 changes from present to left in this check-in, so
  // only its sign-in must go.
  for (const auto* seat : {"s1", "s2", "s9"}) {
    state::put_sign_in(app->live, std::string("tok-") + seat, {seat, "u", "n", "m", since, since});
  }

  const CheckInReport report = run(check_in(*app));
  // Four is the number of seats that the service listed; s9 isn't among them and isn't counted.
  EXPECT_EQ(report.seats_updated, 4);
  EXPECT_FALSE(state::find_sign_in(app->live, "tok-s1"));
  EXPECT_TRUE(state::find_sign_in(app->live, "tok-s2"));
  EXPECT_TRUE(state::find_sign_in(app->live, "tok-s9"));
  // Newest first, so the summary is written last and s3's line after s1's. s3 was seeded without a
  // full name, hence nothing before " left". s2 gets no line because its leaving was already
  // recorded.
  EXPECT_EQ(activity(), (std::vector<std::string>{
                            "Connected to Zelto: 0 results sent, 4 seats checked",
                            " left this centre from their Zelto account. The seat is spent.",
                            "Kemi Ade left this centre from their Zelto account. The seat is spent.",
                        }));
  const auto seats = run(repo::list_seats(app->db));
  // The four local seats plus s3, which the check-in added. s9 is kept although the service didn't
  // list it.
  ASSERT_EQ(seats.size(), 5u);
  // The service's date replaces the local one of 2025-01-01.
  EXPECT_EQ(seats[1].left_at, "2025-03-02T00:00:00+00:00");
  EXPECT_EQ(seats[3].id, "s4");
  // A seat listed without a leaving date has its local one cleared.
  EXPECT_EQ(seats[3].left_at, std::nullopt);
  EXPECT_EQ(seats[4].full_name, "Not Listed");
  // The answer to a centre account also stores a centre record, bound to this computer's id.
  const auto centre = run(repo::get_json_setting<cloud::CentreStored>(app->db, "centre"));
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->device_id, app->machine_id);
  expect_no_failures();
}

// The lock must cover everything from reading the unsent sessions to marking them. If both
// check-ins read first, both would send the same three.
TEST_F(CheckInTest, CheckInsStartedTogetherRunOneAfterTheOther) {
  sign_in_personal();
  insert_finished(3);
  CheckInReport first;
  CheckInReport second;
  std::thread other([&] { second = runtime.run_sync(check_in(*app)); });
  first = run(check_in(*app));
  // `second` is written on the other thread and may be read only after the join.
  other.join();
  // Either thread may win, so only the sum is fixed: one sends 3 and the other 0.
  EXPECT_EQ(first.results_sent + second.results_sent, 3);
  const auto requests = check_in_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The later request is empty because its sessions were read after the earlier answer had been
  // applied.
  EXPECT_EQ(requests[1]["variables"]["i"]["results"], Json::array());
  EXPECT_EQ(fake->control_get("results").size(), 3u);
}

// A sign-out while the service's answer is on its way: the answer must not bring the old account
// (its profile, its remote results, the check-in time) back into the wiped store.
TEST_F(CheckInTest, ResetDuringACheckInLeavesNothingOfTheOldAccount) {
  sign_in_personal();
  set("mode", "personal");
  // This gives the service a remote exam to hand over, so a late answer would leave a visible row
  // in RemoteExam.
  fake->control_post("seed", {{"remoteExams", {{{"id", "r1"}, {"at", "2025-03-01T10:00:00+00:00"}, {"exam", "jamb"},
                                                {"year", nullptr}, {"subjects", Json::array()}, {"total", 60},
                                                {"outOf", 400}, {"minutes", 45}, {"correct", 20}, {"wrong", 5},
                                                {"unanswered", 5}, {"theoryPending", 0}, {"origin", "web"}}}}});
  // The fake keeps its answer back until "release" is posted, which holds the check-in open at the
  // point that matters.
  fake->control_post("script", {{"operation", "desktopCheckIn"}, {"action", {{"type", "hold"}}}});

  std::thread checking([&] { runtime.run_sync(check_in(*app)); });
  // The reset may start only once the request has arrived; earlier, it could finish before the
  // check-in had begun.
  ASSERT_TRUE(wait_for([&] { return check_in_requests().size() == 1; }));
  // Written by the resetting thread and polled by this one, so it has to be atomic.
  std::atomic<bool> reset_done = false;
  std::thread resetting([&] {
    runtime.run_sync(app::forget_account(*app));
    reset_done = true;
  });
  // The reset either queues behind the check-in or (were nothing to stop it) runs to its end.
  ASSERT_TRUE(wait_for([&] { return app->check_in_lock.waiting() == 1 || reset_done; }));
  // The answer is let go only after the reset is queued or done, so the two really overlap. The 1
  // confirms that exactly one request was being held.
  EXPECT_EQ(fake->control_post("release", nullptr)["released"], 1);
  checking.join();
  resetting.join();

  // The check-in may well have written all of this first; the reset that ran after it must have
  // wiped it.
  EXPECT_EQ(get("me"), std::nullopt);
  EXPECT_EQ(get("lastCheckInAt"), std::nullopt);
  EXPECT_EQ(count("RemoteExam"), 0);
  EXPECT_FALSE(token());
  expect_no_failures();
}

// The service keeps every usage entry it stored under its number for this computer; after a
// local reset the log goes on from the old numbers and chain, so nothing is refused as a
// conflict and then wrongly marked acknowledged.
TEST_F(CheckInTest, UsageNumbersGoOnAfterAResetAndEveryEntryIsStored) {
  sign_in_personal();
  set("mode", "personal");
  log_usage(3);
  run(check_in(*app));
  ASSERT_EQ(unacked(), 0);
  // Taken before the second check-in, because `back()` gives the latest request. Index 2 is entry
  // 3, the end of the old chain.
  const auto before = check_in_requests().back()["variables"]["i"]["usage"];

  // Forgetting the account also empties the token slot, so the token has to be put back before the
  // next check-in.
  run(app::forget_account(*app));
  hold_token("t1");
  log_usage(2);
  run(check_in(*app));

  const auto sent = check_in_requests().back()["variables"]["i"]["usage"];
  ASSERT_EQ(sent.size(), 2u);
  // Numbering goes on at 4 after the three entries sent earlier, and entry 4 names the hash of
  // entry 3 as its predecessor.
  EXPECT_EQ(sent[0]["seq"], 4);
  EXPECT_EQ(sent[0]["prevHash"], before[2]["hash"]);
  EXPECT_EQ(sent[1]["seq"], 5);
  EXPECT_EQ(unacked(), 0);
  const auto state = fake->control_get("state");
  // Three entries from before the reset and two from after it, all stored by the service.
  EXPECT_EQ(state["usage"].size(), 5u);
  EXPECT_EQ(state["usageConflicts"], Json::array());
  expect_no_failures();
}

TEST_F(CheckInTest, OnlyEntriesThisCheckInSentAreAcknowledged) {
  sign_in_personal();
  // The service names a number beyond what this check-in carries (at most 2000 entries).
  fake->control_post("seed", {{"checkIn", {{"usageAckSeq", 2500}}}});
  // Entries 1 to 2000 go out and 2001 stays. An acknowledgement up to 2500 would cover it too, so
  // the number has to be limited to the last entry sent.
  log_usage(2001);
  run(check_in(*app));
  EXPECT_EQ(check_in_requests().back()["variables"]["i"]["usage"].size(), 2000u);
  EXPECT_EQ(unacked(), 1);
  const auto left = run(usage::unacked(app->db, 10));
  ASSERT_EQ(left.size(), 1u);
  // If 2001 were marked acknowledged here, it would never be sent and the service would lack it.
  EXPECT_EQ(left[0].seq, 2001);
}

TEST_F(CheckInTest, BackgroundCheckInFollowsTheAutomaticRulesAndOnlyLogs) {
  sign_in_personal();
  set("mode", "personal");
  insert_finished(1);
  log::CaptureSink sink;
  // Each call takes a fresh copy of the captured lines, so it can be polled while the background
  // work is still logging.
  const auto logged = [&](const std::string& line) {
    const auto lines = sink.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };

  app->online = true;
  background_check_in(app, runtime.executor());
  // The call above doesn't hand back a result to wait for, so this log line is the signal that the
  // work is over; the store and the service are read only after it.
  ASSERT_TRUE(testing::wait_for([&] { return logged("INFO zelto_core::app: automatic check-in: 1 result(s) sent"); }));
  EXPECT_EQ(unsent(), 0);
  EXPECT_EQ(check_in_requests().size(), 1u);
}

}  // namespace
}  // namespace zelto::sync
