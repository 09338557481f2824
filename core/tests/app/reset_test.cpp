// The local reset and entering centre mode on a whole opened core, against the fake online
// service.

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_fixture.h"
#include "cloud/fake_cloud.h"
#include "cloud/scripted_http_server.h"
#include "exam/engine_fixture.h"
#include "packs/content.h"
#include "util/log.h"

namespace zelto::app {
namespace {

using testing::AppTest;

// The tables a reset must empty. fill() puts exactly one row in each, which is why the tests can
// expect 0 after a reset and 1 after a failed one; a table added here needs a row there.
constexpr const char* kAccountTables[] = {"Seat",     "Session",     "UsageLog",
                                          "Activity", "Competition", "RemoteExam"};

class ResetTest : public AppTest {
 protected:
  // Empty when the fake service could not be started.
  std::optional<testing::FakeCloud> fake = testing::FakeCloud::start();

  void SetUp() override {
    // Has to stand before the first use of `fake`, which would otherwise dereference an empty
    // optional.
    if (!fake) ZELTO_CANNOT_RUN(testing::kFakeCloudMissing);
    // Makes "t-ada" a token the fake service knows. fill() holds the same one, so the stop sent at
    // sign-out belongs to a known account.
    fake->control_post("seed", {{"accounts", {{{"userName", "ada"}, {"token", "t-ada"}}}}});
    set("apiEndpoint", fake->graphql_url());
  }

  // An account in full use: settings, a row in every account table, a pack, live state.
  void fill() {
    // Each value names its key, so a row that survives by mistake is easy to recognise. The mode
    // gets a real value right after, because the reset acts on it.
    for (const char* key : {"theme", "mode", "me", "cloudToken", "lockOn", "adminPinHash",
                            "setupDone", "centre", "lastCheckInAt"}) {
      set(key, std::string("value of ") + key);
    }
    set("mode", "personal");
    // fill() runs several times on one store. Pack and question rows outlive a reset, hence OR
    // IGNORE for them; the account rows use a plain INSERT, which would fail on its key if a reset
    // had left a seat or session behind.
    exec(R"sql(
      INSERT INTO Seat (id, number, updatedAt) VALUES ('seat-1', 1, '2027-01-15T07:00:00.000Z');
      INSERT INTO Session (id, surface, configJson, questionIdsJson, startedAt, durationSec, status)
        VALUES ('s1', 'me', '{}', '[]', '2027-01-15T07:00:00.000Z', 60, 'submitted');
      INSERT INTO UsageLog (seq, at, kind, prevHash, hash) VALUES (1, 'at', 'k', 'p', 'h');
      INSERT INTO Activity (at, text) VALUES ('at', 'text');
      INSERT INTO Competition (id, status, createdAt, json, questionIdsJson)
        VALUES ('c1', 'ready', 'at', '{}', '[]');
      INSERT INTO RemoteExam (id, at, json, updatedAt) VALUES ('r1', 'at', '{}', 'at');
      INSERT OR IGNORE INTO Pack (id, exam, subject) VALUES ('jamb:English', 'jamb', 'English');
      INSERT OR IGNORE INTO Question (id, packId, subject, examType, examYear, kind, body)
        VALUES ('q1', 'jamb:English', 'English', 'utme', '2019', 'obj', x'00');
    )sql");
    hold_token("t-ada");
    app->unlocked = true;
    state::start_timer(app->live, "s1", 5);
    state::put_sign_in(app->live, "learner-token",
                       state::LiveSignIn{"seat-1", "kemi", "Kemi", "phone", {}, {}});
    // offer() is given the generation seen by a lookup, so the lookup has to come first.
    auto seen = app->live.open_packs.lookup("jamb:English").generation;
    app->live.open_packs.offer("jamb:English", seen, packs::make_opened_pack({}));
  }

  // Sorted by key, so the result can be compared with a fixed list.
  std::vector<std::string> setting_keys() {
    return run(db::read(app->db, [](db::Connection& conn) {
      auto stmt = conn.prepare("SELECT key FROM Setting ORDER BY key");
      std::vector<std::string> keys;
      while (stmt.step()) keys.push_back(stmt.text(0));
      return keys;
    }));
  }

  // Counts the stop requests the fake service has recorded since its list was last cleared.
  std::size_t personal_stops() {
    return fake->control_get("requests?operation=desktopPersonalStop").size();
  }
};

TEST_F(ResetTest, KeepsOnlyTheAddressTheThemeAndThePacks) {
  fill();
  run(forget_account(*app));

  // The address comes from SetUp and the theme from fill(); every other key fill() wrote must be
  // gone.
  EXPECT_EQ(setting_keys(), (std::vector<std::string>{"apiEndpoint", "theme"}));
  EXPECT_EQ(get("theme"), "value of theme");
  for (const char* table : kAccountTables) EXPECT_EQ(count(table), 0) << table;
  EXPECT_EQ(count("Pack"), 1);
  EXPECT_EQ(count("Question"), 1);
  EXPECT_TRUE(state::all_timers(app->live).empty());
  EXPECT_TRUE(state::all_sign_ins(app->live).empty());
  // A null value means that the opened pack has left the cache, although its rows are still in the
  // store.
  EXPECT_EQ(app->live.open_packs.lookup("jamb:English").value, nullptr);
  EXPECT_FALSE(is_signed_in(*app));
  EXPECT_FALSE(app->unlocked);

  const auto stops = fake->control_get("requests?operation=desktopPersonalStop");
  ASSERT_EQ(stops.size(), 1u);
  // The stop names this computer, by its machine id.
  EXPECT_EQ(stops[0]["variables"]["d"], app->machine_id);
  EXPECT_EQ(fake->control_get("failures"), nlohmann::json::array());

  const auto after = run(status(*app));
  EXPECT_EQ(after.mode, "none");
  // A fresh core on the same folder finds no token either, so the sign-out lasts past a restart.
  EXPECT_FALSE(open_core()->cloud_token);
}

TEST_F(ResetTest, FailedWipeLeavesEveryRowInPlace) {
  fill();
  const auto keys_before = setting_keys();
  // A delete trigger fires per row, so it needs the competition row from fill() to have any
  // effect. One refused table must undo the deletes in all the others, which holds only if the
  // wipe is a single transaction.
  exec(
      "CREATE TRIGGER keep_competitions BEFORE DELETE ON Competition "
      "BEGIN SELECT RAISE(ABORT, 'competitions stay'); END");
  // Caught by hand and not with EXPECT_THROW, because the message must be the trigger's own text.
  // ADD_FAILURE covers the path where nothing is thrown.
  try {
    run(forget_account(*app));
    ADD_FAILURE() << "the reset went through";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "competitions stay");
  }
  EXPECT_EQ(setting_keys(), keys_before);
  for (const char* table : kAccountTables) EXPECT_EQ(count(table), 1) << table;
  // The sealed token is still stored, so the account comes back whole at the next opening.
  EXPECT_EQ(get("cloudToken"), "value of cloudToken");
}

TEST_F(ResetTest, ServiceIsToldOnlyOfAPersonalSignOut) {
  struct Case {
    const char* name;
    const char* mode;
    bool token;
    bool reachable;
    std::size_t stops;
    bool warned;
  };
  // No stop arrives in any row, for different reasons: wrong mode, no token, or no connection.
  // Just the last one was tried, so it alone warns, and the reset still completes.
  const Case cases[] = {
      {"centre", "centre", true, true, 0, false},
      {"personal without token", "personal", false, true, 0, false},
      {"personal, service unreachable", "personal", true, false, 0, true},
  };
  for (const auto& c : cases) {
    // Fills the store again after the previous round's reset. The mode, token and address of the
    // case must be set after it, since fill() writes its own mode and token.
    fill();
    set("mode", c.mode);
    hold_token(c.token ? std::optional<std::string>("t-ada") : std::nullopt);
    const auto address =
        c.reachable ? fake->graphql_url()
                    : "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/graphql";
    set("apiEndpoint", address);
    // Drops the requests of earlier rounds, so that the count below belongs to this case alone.
    fake->control_post("requests/clear", nullptr);
    log::CaptureSink sink;

    run(forget_account(*app));
    EXPECT_EQ(personal_stops(), c.stops) << c.name;
    bool warned = false;
    for (const auto& line : sink.lines()) {
      // rfind with position 0 tests for a prefix. The text after it describes the connection
      // failure and is left open.
      warned |=
          line.rfind("WARN zelto_core::app: personal stop at sign-out: Couldn't reach Zelto: ",
                     0) == 0;
    }
    EXPECT_EQ(warned, c.warned) << c.name;
    EXPECT_EQ(setting_keys(), (std::vector<std::string>{"apiEndpoint", "theme"})) << c.name;
    EXPECT_EQ(count("Session"), 0) << c.name;
  }
}

class CentreModeTest : public ResetTest {
 protected:
  // Seeds a centre account with its centre and holds its token. For "boss" the token is "t-boss"
  // and the centre id "c-boss"; without a device id the centre is seeded with no computer bound to
  // it.
  void seed_owner(const std::string& name, std::optional<std::string> device_id) {
    nlohmann::json centre = {
        {"ownerUsername", name}, {"id", "c-" + name}, {"name", "Bright Future"}};
    if (device_id) centre["device"] = {{"deviceId", *device_id}, {"platform", "windows"}};
    fake->control_post(
        "seed", {{"accounts", {{{"userName", name}, {"kind", "centre"}, {"token", "t-" + name}}}},
                 {"centres", {centre}}});
    hold_token("t-" + name);
  }
};

TEST_F(CentreModeTest, AccountWithoutACentreIsNotSetUp) {
  fake->control_post(
      "seed", {{"accounts", {{{"userName", "boss"}, {"kind", "centre"}, {"token", "t-boss"}}}}});
  hold_token("t-boss");
  const auto s = run(enter_centre_mode(*app));
  EXPECT_EQ(get("mode"), "centre");
  // The lookup succeeded and found no centre, so setupDone is written as "0" while the centre row
  // stays absent.
  EXPECT_EQ(get("setupDone"), "0");
  EXPECT_EQ(get("centre"), std::nullopt);
  EXPECT_EQ(s.mode, "centre");
  EXPECT_FALSE(s.setup_done);
  EXPECT_FALSE(s.centre);
}

TEST_F(CentreModeTest, CentreOfAnotherComputerIsStoredButNotSetUp) {
  seed_owner("boss", "other-pc");
  const auto s = run(enter_centre_mode(*app));
  EXPECT_EQ(get("centre"),
            R"({"id":"c-boss","name":"Bright Future","state":"Lagos","phone":"08000000000",)"
            R"("ownerUsername":"boss","pausedAt":null,"deviceId":"other-pc"})");
  // The centre is kept with its foreign device id, but setup counts as done only when that id is
  // this computer's.
  EXPECT_EQ(get("setupDone"), "0");
  EXPECT_FALSE(s.setup_done);
  ASSERT_TRUE(s.centre);
  EXPECT_EQ(s.centre->id, "c-boss");
}

TEST_F(CentreModeTest, CentreOfThisComputerIsSetUp) {
  // A personal exam left open is not reported once the computer is a centre.
  set("mode", "personal");
  set("me", R"({"id":"u1","username":"ada","firstName":"Ada","lastName":"Obi","email":null})");
  // Started while the mode is still personal, so there is a real open session that the centre
  // status must leave out.
  run(exam::testing::start_desktop_jamb(
      *app, "Biology",
      exam::testing::make_questions("Biology", {{.year = "2019", .count = 3}}, "b")));
  // The device id equals the core's own machine id, which is the one difference that turns
  // setupDone from "0" to "1".
  seed_owner("boss", app->machine_id);
  const auto s = run(enter_centre_mode(*app));
  const auto stored = run(repo::get_json_setting<cloud::CentreStored>(app->db, "centre"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->device_id, app->machine_id);
  EXPECT_EQ(get("setupDone"), "1");
  EXPECT_EQ(s.mode, "centre");
  EXPECT_TRUE(s.setup_done);
  ASSERT_TRUE(s.centre);
  EXPECT_EQ(s.centre->owner_username, "boss");
  EXPECT_FALSE(s.exam_in_progress);
  EXPECT_EQ(fake->control_get("failures"), nlohmann::json::array());
}

TEST_F(CentreModeTest, RefusedLookupFailsAfterTheModeIsWritten) {
  // No seeded account has this token, so the fake service refuses the lookup.
  hold_token("unknown-token");
  EXPECT_THROW(run(enter_centre_mode(*app)), cloud::CloudError);
  EXPECT_EQ(get("mode"), "centre");
  // An absent row differs from "0": the mode is written before the lookup and setupDone after it,
  // so a failed lookup leaves centre mode with no setup answer at all.
  EXPECT_EQ(get("setupDone"), std::nullopt);
}

}  // namespace
}  // namespace zelto::app
