/*
 * Tests the commands that report and refresh the link to the online service: sync_info,
 * probe_online, check_in, app_status and set_api_endpoint. Results and usage are put into the
 * database, a probe or check-in sends them, and the status commands must then show nothing
 * waiting.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace zelto::testing {
namespace {

using nlohmann::json;

class StatusCommandsTest : public CommandTest {};

TEST_F(StatusCommandsTest, SyncInfoOnAFreshComputer) {
  EXPECT_EQ(
      ok("sync_info"),
      json::parse(R"({"lastOnlineAt":null,"resultsWaiting":0,"usageWaiting":0,"activity":[]})"));
  // Parsed JSON compares equal in any key order, so the text is checked too.
  EXPECT_EQ(call("sync_info").text,
            R"({"lastOnlineAt":null,"resultsWaiting":0,"usageWaiting":0,"activity":[]})");
}

TEST_F(StatusCommandsTest, ProbeCheckInAndSyncInfo) {
  sign_in_personal();
  set("mode", "personal");
  insert_finished(2);
  log_usage(3);

  // Results wait, so the probe's automatic check-in runs; the next probe is too soon for one.
  EXPECT_EQ(call("probe_online").text, R"({"online":true,"synced":true})");
  EXPECT_EQ(call("probe_online").text, R"({"online":true,"synced":false})");

  // The counts are for this run alone: the probe's check-in has already sent everything, so all
  // are zero.
  EXPECT_EQ(call("check_in").text,
            R"({"resultsSent":0,"theoryMarked":0,"seatsUpdated":0,"packsWithUpdates":0})");
  const auto info = ok("sync_info");
  EXPECT_EQ(info["lastOnlineAt"], get("lastCheckInAt").value());
  EXPECT_EQ(info["resultsWaiting"], 0);
  EXPECT_EQ(info["usageWaiting"], 0);

  const auto status = ok("app_status");
  EXPECT_EQ(status["mode"], "personal");
  EXPECT_EQ(status["me"]["username"], "ada");
  EXPECT_EQ(status["online"], true);
  EXPECT_EQ(status["setupDone"], true);
  expect_no_failures();
}

TEST_F(StatusCommandsTest, ProbeOfAnUnreachableServiceAndCheckInWithoutToken) {
  set("apiEndpoint", "https://127.0.0.1:1/graphql");
  EXPECT_EQ(call("probe_online").text, R"({"online":false,"synced":false})");
  // The address is still unreachable, yet the answer is about the missing token, so that check
  // wins over the network failure.
  EXPECT_EQ(error("check_in"), "NEEDS_PASSWORD");
}

TEST_F(StatusCommandsTest, SyncInfoKeepsTheNewestThirtyLines) {
  for (int i = 0; i < 45; ++i) {
    // Moves the clock so that no two lines share a time, which would leave their order open.
    clock.advance(std::chrono::seconds(1));
    run(repo::add_activity(app->db, "line " + std::to_string(i), clock));
  }
  const auto activity = ok("sync_info")["activity"];
  ASSERT_EQ(activity.size(), 30u);
  EXPECT_EQ(activity[0]["text"], "line 44");
  EXPECT_EQ(activity[29]["text"], "line 15");
}

TEST_F(StatusCommandsTest, ServiceAddressRules) {
  struct Case {
    std::string given;
    std::optional<std::string> stored;  // none: refused
  };
  const std::vector<Case> cases = {
      {"http://example.com/graphql", std::nullopt},
      {"HTTPS://example.com/graphql", std::nullopt},
      {" \u00a0https://example.com/graphql\n", "https://example.com/graphql"},
      {"https://", "https://"},
  };
  // The address is set anew for each case, so a refusal can be seen to leave the earlier value
  // alone.
  for (const auto& c : cases) {
    set("apiEndpoint", "https://before/graphql");
    auto answer = call("set_api_endpoint", {{"endpoint", c.given}});
    if (c.stored) {
      EXPECT_TRUE(answer.ok) << c.given;
      EXPECT_EQ(answer.text, "null");
      EXPECT_EQ(get("apiEndpoint"), c.stored);
    } else {
      EXPECT_EQ(answer.text, "The server address must start with https://") << c.given;
      EXPECT_EQ(get("apiEndpoint"), "https://before/graphql");
    }
  }
}

}  // namespace
}  // namespace zelto::testing
