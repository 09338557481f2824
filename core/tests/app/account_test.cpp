// The online account in the core: the sealed token, the service address, the online probe and
// the rules of the automatic check-in, on a whole opened core.

#include <gtest/gtest.h>

#include <map>

#include "app/app.h"
#include "app/app_fixture.h"
#include "cloud/scripted_http_server.h"
#include "util/log.h"
#include "util/time.h"

namespace zelto::app {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;

// The fields run id, username, first name, last name, email. The profile text stored under "me" is
// compared letter for letter, so changing a value here breaks that comparison.
const cloud::StudentDto kAda{"st-1", "ada", "Ada", "Obi", "ada@example.com"};

TEST_F(AppTest, TokenIsSealedStoredAndRestoredAtTheNextOpening) {
  run(store_cloud_token(*app, "tok-9", kAda));
  EXPECT_TRUE(is_signed_in(*app));
  EXPECT_EQ(
      get("me"),
      R"({"id":"st-1","username":"ada","firstName":"Ada","lastName":"Obi","email":"ada@example.com"})");

  const auto sealed = get("cloudToken");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("tok-9"), std::string::npos);
  // Undoing the two layers by hand, base64 first and then the seal under the data key, pins the
  // stored format. A token written in another form could still pass the check that the plain text
  // is absent.
  const auto opened = crypto::open(app->keys.data_key(), crypto::base64_decode(*sealed));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "tok-9");
  // A second core on the same folder starts with its own token slot, so finding the token there
  // shows that it came from the store and not from memory.
  EXPECT_EQ(open_core()->cloud_token, "tok-9");

  // The row now exists, so this write has to replace it. The slot in memory and the row must both
  // move to the new token.
  run(store_cloud_token(*app, "tok-10", kAda));
  EXPECT_EQ(app->cloud_token, "tok-10");
  EXPECT_EQ(open_core()->cloud_token, "tok-10");
}

TEST_F(AppTest, RefusedTokenWriteLeavesTheSlotFilledAndTheEarlierProfile) {
  set("me", "earlier");
  // The trigger aborts just the insert whose key is cloudToken; a write of "me" alone would go
  // through. That "me" keeps its earlier text therefore shows that a refused token write leaves no
  // new profile behind.
  exec(
      "CREATE TRIGGER refuse_token BEFORE INSERT ON Setting WHEN NEW.key = 'cloudToken' "
      "BEGIN SELECT RAISE(ABORT, 'token refused'); END");
  EXPECT_THROW(run(store_cloud_token(*app, "tok-9", kAda)), Error);
  // The store refused the token, yet the slot in memory holds it: this process counts as signed in
  // although nothing was saved for the next opening.
  EXPECT_TRUE(is_signed_in(*app));
  EXPECT_EQ(get("me"), "earlier");
}

TEST_F(AppTest, ServiceAddressIsTheStoredTextElseTheBuiltInOne) {
  EXPECT_EQ(run(api_endpoint(*app)), kDefaultApiEndpoint);
  set("apiEndpoint", "");
  // A stored empty text is still a stored address. The built-in one is used when the row is
  // absent, not when its value is empty.
  EXPECT_EQ(run(api_endpoint(*app)), "");
  set("apiEndpoint", "http://127.0.0.1:9/graphql");
  EXPECT_EQ(run(api_endpoint(*app)), "http://127.0.0.1:9/graphql");

  hold_token("tok-1");
  const auto client = run(cloud_client(*app));
  // Emptying the slot after the client was made shows that the client keeps the token it started
  // with, while the next client sees none.
  hold_token(std::nullopt);
  EXPECT_EQ(client.endpoint, "http://127.0.0.1:9/graphql");
  EXPECT_EQ(client.token, "tok-1");
  EXPECT_EQ(run(cloud_client(*app)).token, std::nullopt);
}

TEST_F(AppTest, ProbeSetsTheFlagOnAnyAnswerAndClearsItWithoutOne) {
  testing::ScriptedHttpServer server;
  // Status 500 is chosen on purpose: a failing service still answered, and an answer is all the
  // probe asks for.
  server.reply_json(500, "oops");
  set("apiEndpoint", server.url());
  hold_token("tok-1");
  // 1,800,000,000 seconds after the epoch is 2027-01-15 08:00:00 UTC. The extra 120 ms makes the
  // stamp carry three fraction digits, ".120".
  clock.set(util::WallTime{} + 1'800'000'000s + 120ms);

  EXPECT_TRUE(run(check_online(*app)));
  EXPECT_TRUE(app->online);
  EXPECT_EQ(get("lastOnlineAt"), "2027-01-15T08:00:00.120+00:00");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].method, "GET");
  // A token is held at this point, so the missing header shows that the probe does not send it.
  EXPECT_EQ(server.seen()[0].headers.count("authorization"), 0u);

  // With the clock an hour on, a stamp written by the failed probe would read 09:00:00.120 and be
  // noticed below.
  clock.advance(1h);
  set("apiEndpoint", "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/graphql");
  EXPECT_FALSE(run(check_online(*app)));
  EXPECT_FALSE(app->online);
  EXPECT_EQ(get("lastOnlineAt"), "2027-01-15T08:00:00.120+00:00");

  set("apiEndpoint", "not an address");
  // Text that is no address gives the plain answer "offline" and not an exception.
  EXPECT_FALSE(run(check_online(*app)));

  // A refused stamp does not change the answer.
  set("apiEndpoint", server.url());
  exec(
      "CREATE TRIGGER refuse_stamp BEFORE INSERT ON Setting WHEN NEW.key = 'lastOnlineAt' "
      "BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
  EXPECT_TRUE(run(check_online(*app)));
  EXPECT_TRUE(app->online);
}

// ---- automatic check-in ----

struct FakeReport {
  std::int64_t results_sent = 0;
};

// Stands in for the real check-in: counts its runs and succeeds or fails as told.
struct FakeCheckIn {
  // A pointer, so that copies of this callable still count into the fixture's one counter.
  int* runs;
  bool fail = false;
  // An awaitable's body starts when it is awaited, so the counter shows check-ins that really ran,
  // and the error reaches the caller through its co_await.
  boost::asio::awaitable<FakeReport> operator()(App&) const {
    ++*runs;
    if (fail) throw Error("boom");
    co_return FakeReport{2};
  }
};

// The starting state is one where a check-in is due: online, a token held, personal mode and no
// earlier check-in stored. Tests depart from it by changing what they need.
class AutoCheckInTest : public AppTest {
 protected:
  int runs = 0;

  void SetUp() override {
    app->online = true;
    hold_token("tok-1");
    set("mode", "personal");
  }

  // True when the check-in ran and its report came back.
  bool attempt(bool fail = false) {
    return run(check_in_if_due(*app, FakeCheckIn{&runs, fail})).has_value();
  }
  // Empties the record behind the 120 second spacing, so that an earlier attempt cannot hold back
  // the next one. The field is touched under its mutex, here and in attempt_recorded.
  void forget_last_attempt() {
    std::lock_guard lock(app->last_auto_check_in_mutex);
    app->last_auto_check_in.reset();
  }
  bool attempt_recorded() {
    std::lock_guard lock(app->last_auto_check_in_mutex);
    return app->last_auto_check_in.has_value();
  }
  void add_unsent_session() {
    exec(
        "INSERT INTO Session (id, surface, configJson, questionIdsJson, startedAt, durationSec, "
        "status, submittedAt) VALUES ('s1', 'me', '{}', '[]', '2027-01-15T07:00:00.000Z', 60, "
        "'submitted', '2027-01-15T07:01:00.000Z')");
  }
  // The stamp for a moment `age` before the manual clock; a negative age lies in the future.
  // offset_time keeps the milliseconds, which the case one millisecond past the limit needs.
  std::string ago(std::chrono::nanoseconds age) { return util::offset_time(clock.now() - age); }
};

TEST_F(AutoCheckInTest, RunsOnlyWhenEveryRuleAllowsIt) {
  struct Case {
    const char* name;
    bool online;
    bool token;
    std::map<std::string, std::string> settings;  // replaces mode, setupDone, lastCheckInAt
    bool unsent;
    bool runs;
  };
  // The ages are computed here and the clock stands still through the loop, so "exactly 21600 s"
  // stays exact. That age is not yet due and one millisecond more is. Waiting results override a
  // recent check-in, but not a missing token, an unfit mode or being offline.
  const std::vector<Case> cases = {
      {"offline", false, true, {{"mode", "personal"}}, true, false},
      {"no token", true, false, {{"mode", "personal"}}, true, false},
      {"no mode", true, true, {}, true, false},
      {"other mode", true, true, {{"mode", "Personal"}}, true, false},
      {"centre not set up", true, true, {{"mode", "centre"}}, true, false},
      {"centre set up 0", true, true, {{"mode", "centre"}, {"setupDone", "0"}}, true, false},
      {"centre set up", true, true, {{"mode", "centre"}, {"setupDone", "1"}}, false, true},
      {"personal never checked in", true, true, {{"mode", "personal"}}, false, true},
      {"exactly 21600 s",
       true,
       true,
       {{"mode", "personal"}, {"lastCheckInAt", ago(21600s)}},
       false,
       false},
      {"21600 s and 1 ms",
       true,
       true,
       {{"mode", "personal"}, {"lastCheckInAt", ago(21600s + 1ms)}},
       false,
       true},
      {"in the future",
       true,
       true,
       {{"mode", "personal"}, {"lastCheckInAt", ago(-1h)}},
       false,
       false},
      {"unreadable time",
       true,
       true,
       {{"mode", "personal"}, {"lastCheckInAt", "yesterday"}},
       false,
       true},
      {"recent, results waiting",
       true,
       true,
       {{"mode", "personal"}, {"lastCheckInAt", ago(1s)}},
       true,
       true},
  };
  for (const auto& c : cases) {
    // The cases share one core, so settings, sessions, online flag, token, last attempt and
    // counter are all put back first; otherwise a case would inherit the outcome of the one
    // before.
    exec("DELETE FROM Setting WHERE key IN ('mode', 'setupDone', 'lastCheckInAt')");
    exec("DELETE FROM Session");
    for (const auto& [key, value] : c.settings) set(key, value);
    if (c.unsent) add_unsent_session();
    app->online = c.online;
    hold_token(c.token ? std::optional<std::string>("tok-1") : std::nullopt);
    forget_last_attempt();
    runs = 0;

    EXPECT_EQ(attempt(), c.runs) << c.name;
    EXPECT_EQ(runs, c.runs ? 1 : 0) << c.name;
    // A check-in turned away by a rule records no attempt, so it does not use up the 120 seconds
    // and can run as soon as the rule is met.
    EXPECT_EQ(attempt_recorded(), c.runs) << c.name;
  }
}

TEST_F(AutoCheckInTest, AttemptsAreSpacedBy120SecondsEvenAfterAFailure) {
  log::CaptureSink sink;
  add_unsent_session();
  EXPECT_FALSE(attempt(/*fail=*/true));
  EXPECT_EQ(runs, 1);
  // 119.999 s after the failed attempt is too early; the next millisecond makes it exactly 120 s,
  // which is enough. The limit is inclusive here, unlike the 21600 s one.
  clock.advance(119s + 999ms);
  EXPECT_FALSE(attempt());
  EXPECT_EQ(runs, 1);
  clock.advance(1ms);
  EXPECT_TRUE(attempt());
  EXPECT_EQ(runs, 2);

  std::vector<std::string> ours;
  for (const auto& line : sink.lines()) {
    if (line.find("automatic check-in") != std::string::npos) ours.push_back(line);
  }
  // Two lines for three calls: the attempt that came too early logs nothing. The 2 is the
  // results_sent of the fake's report.
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "WARN zelto_core::app: automatic check-in: boom",
                      "INFO zelto_core::app: automatic check-in: 2 result(s) sent"}));
}

TEST_F(AutoCheckInTest, AttemptIsRecordedBeforeTheCheckInRuns) {
  std::optional<FakeReport> nested;
  // Starts as true, so that false at the end can come only from the nested call having returned
  // without a report.
  bool nested_ran = true;
  auto check_in = [&](App& a) -> boost::asio::awaitable<FakeReport> {
    ++runs;
    // A second caller while this check-in runs finds the attempt already taken.
    nested = co_await check_in_if_due(a, FakeCheckIn{&runs});
    nested_ran = nested.has_value();
    co_return FakeReport{0};
  };
  EXPECT_TRUE(run(check_in_if_due(*app, check_in)).has_value());
  EXPECT_FALSE(nested_ran);
  // The outer check-in counts one; a nested run of FakeCheckIn would have made it two.
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace zelto::app
