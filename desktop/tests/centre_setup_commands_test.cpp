/*
 * Runs a computer's life as a centre against a fake online service: setting up, changing details,
 * switching over from personal use, stopping, and finding the join address. Commands run either
 * directly or by name through the table, and are judged by their answer, the stored settings and
 * the requests the service received. The platform is a scripted offline one, so network and
 * firewall results don't depend on the machine running the tests. Tests that touch the shared
 * network or firewall state hold its mutex while they do.
 */
#include <gtest/gtest.h>

#include "cloud/device.h"
#include "command_fixture.h"
#include "commands/centre_setup.h"
#include "net/fake_network.h"
#include "usage.h"

namespace zelto::testing {
namespace {

using nlohmann::json;

class CentreSetupCommandsTest : public CommandTest {
 protected:
  mdns::Platform platform = offline_platform();

  // A centre account "boss" without a centre, signed in, in centre mode.
  void centre_account() {
    // The service has to know the account and its token before the token is held here, and
    // setupDone starts at 0 so that a test can see the set-up change it.
    fake->control_post(
        "seed", {{"accounts", {{{"userName", "boss"}, {"kind", "centre"}, {"token", "t9"}}}}});
    hold_token("t9");
    set("mode", "centre");
    set("setupDone", "0");
  }
  // The status is serialized and parsed again, so the tests check the field names of the JSON form
  // and not the C++ struct.
  json set_up(const std::string& name, const std::string& state, const std::string& phone) {
    auto status = run(commands::set_up_centre(shell, platform, name, state, phone));
    return json::parse(zelto::app::serialize_status(status));
  }
  std::size_t requests_of(const std::string& operation) { return variables_of(operation).size(); }
};

TEST_F(CentreSetupCommandsTest, SetUpCreatesThenKeepsThenUpdates) {
  centre_account();
  // Outer spaces are trimmed from each value, but the space inside "0800 1" stays.
  const auto status = set_up("  Unity School ", " Lagos", "0800 1 ");
  EXPECT_EQ(variables_of("desktopCentreCreate"),
            json::parse(R"([{"i":{"name":"Unity School","state":"Lagos","phone":"0800 1"}}])"));
  EXPECT_EQ(status["mode"], "centre");
  EXPECT_EQ(status["setupDone"], true);
  EXPECT_EQ(status["centre"]["name"], "Unity School");
  EXPECT_EQ(get("setupDone"), "1");
  EXPECT_EQ(activity().front(), "Unity School set up on " + cloud::device_name() + ".");
  EXPECT_EQ(unacked(), 1);

  // The same details: no request beyond the lookup, and the set-up is recorded again.
  set_up("Unity School", "Lagos", "0800 1");
  EXPECT_EQ(requests_of("desktopCentreCreate"), 1u);
  EXPECT_EQ(requests_of("desktopCentreUpdate"), 0u);
  EXPECT_EQ(unacked(), 2);

  // A single changed field is enough for an update, and the request carries all three fields.
  set_up("Unity School", "Lagos", "0900");
  EXPECT_EQ(variables_of("desktopCentreUpdate"),
            json::parse(R"([{"i":{"name":"Unity School","state":"Lagos","phone":"0900"}}])"));

  const auto updated =
      ok("centre_update", {{"name", " Unity  College "}, {"state", "Oyo"}, {"phone", "1"}});
  // Only the ends are trimmed; the two spaces between the words are kept.
  EXPECT_EQ(updated["centre"]["name"], "Unity  College");
  EXPECT_EQ(updated["centre"]["state"], "Oyo");
  expect_no_failures();
}

TEST_F(CentreSetupCommandsTest, SwitchToCentreStopsPersonalUseFirst) {
  EXPECT_EQ(error("switch_to_centre"), "Sign in first.");
  // The refusal comes before anything is sent: the service has seen no request at all.
  EXPECT_EQ(fake->control_get("requests"), json::array());

  sign_in_personal();
  set("mode", "personal");
  const auto status = ok("switch_to_centre");
  EXPECT_EQ(status["mode"], "centre");
  // Switching changes the mode but does not count as setting up, which remains to be done.
  EXPECT_EQ(status["setupDone"], false);
  EXPECT_EQ(variables_of("desktopPersonalStop"), json::array({{{"d", app->machine_id}}}));

  // In centre mode already, the command succeeds again without a second stop request.
  ok("switch_to_centre");
  EXPECT_EQ(requests_of("desktopPersonalStop"), 1u);
}

TEST_F(CentreSetupCommandsTest, CentreStopSendsResultsThenResets) {
  sign_in_centre();
  insert_finished(2);
  // The working address is kept so it can be restored after the failed attempt; nothing is
  // expected to answer at port 1.
  const auto reachable = get("apiEndpoint").value();
  set("apiEndpoint", "https://127.0.0.1:1/graphql");
  EXPECT_TRUE(
      error("centre_stop")
          .starts_with("2 result(s) have not been sent to Zelto yet, and sending failed: "));
  // A failed send must leave everything as it was, with both results still held and the mode
  // unchanged, so that stopping can be tried again.
  EXPECT_EQ(unsent(), 2);
  EXPECT_EQ(get("mode"), "centre");

  set("apiEndpoint", reachable);
  EXPECT_EQ(ok("centre_stop")["mode"], "none");
  EXPECT_EQ(unsent(), 0);
  EXPECT_EQ(variables_of("desktopCentreStop"), json::array({{{"d", app->machine_id}}}));
  // The reset clears the mode but keeps the service address.
  EXPECT_EQ(get("apiEndpoint"), reachable);
}

TEST_F(CentreSetupCommandsTest, NetworkRefreshAndFirewall) {
  {
    // The inner block releases the mutex before the command runs, as the command fills the same
    // field.
    std::lock_guard lock(app->network_mutex);
    app->network.reset();
  }
  // Without a stored centre there is nothing to return, yet app->network is still filled in, with
  // the loopback address and the app's port.
  EXPECT_EQ(run(commands::refresh_network(shell, platform)), std::nullopt);
  {
    std::lock_guard lock(app->network_mutex);
    ASSERT_TRUE(app->network);
    EXPECT_EQ(app->network->url, "http://127.0.0.1:" + std::to_string(app->port));
  }
  set("centre",
      R"({"id":"c1","name":"Unity School","state":"Lagos","phone":"0800","ownerUsername":"boss"})");
  const auto info = run(commands::refresh_network(shell, platform));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, "Unity School");
  EXPECT_EQ(info->address, "http://127.0.0.1:" + std::to_string(app->port));

  // Nothing filters on the scripted computer, so every rule counts as in place.
  EXPECT_TRUE(run(commands::add_firewall_rules(shell, platform)));
  std::lock_guard lock(app->firewall_mutex);
  ASSERT_TRUE(app->firewall);
  EXPECT_TRUE(app->firewall->ok);
}

// The shell never receives a booted app here, so this needs its own runtime and no fixture. The
// firewall command answers with the bare word "starting", while join_qr_svg gets the general
// sentence.
TEST(CentreSetupBeforeBoot, FirewallAnswersStarting) {
  util::Runtime runtime{1, 1};
  shell::Shell shell;
  WindowStub window;
  commands::Context context{shell, window};
  const auto answer = runtime.run_sync(
      commands::run_command(*commands::find_command("fix_firewall"), context, json::object()));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "starting");
  const auto qr = runtime.run_sync(
      commands::run_command(*commands::find_command("join_qr_svg"), context, json::object()));
  EXPECT_EQ(qr.text, "The app is still starting.");
}

TEST_F(CentreSetupCommandsTest, JoinQrCodeOfTheJoinAddress) {
  {
    std::lock_guard lock(app->network_mutex);
    app->network.reset();
  }
  // With no network known the command still succeeds and draws a code for empty text. That is
  // version 1: 21 modules plus a margin of 4 on each side make 29, at 8 pixels each 232. The first
  // dark module therefore starts at 4 * 8 = 32.
  const auto empty = ok("join_qr_svg").get<std::string>();
  EXPECT_TRUE(empty.starts_with(
      R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" )"
      R"(width="232" height="232" viewBox="0 0 232 232" shape-rendering="crispEdges">)"
      R"(<rect x="0" y="0" width="232" height="232" fill="#ffffff"/><path fill="#222D3F" d="M32 32h8v8H32V32)"))
      << empty;
  {
    std::lock_guard lock(app->network_mutex);
    net::NetworkInfo network;
    network.address = "192.168.1.20";
    network.url = "http://192.168.1.20:8080";
    app->network = std::move(network);
  }
  // 24 bytes at level M need version 2: 25 modules, 7 pixels each, 231 in all.
  const auto joined = ok("join_qr_svg").get<std::string>();
  // The 25 modules plus 8 of margin make 33, and 33 * 7 = 231; the margin of 4 modules puts the
  // first dark one at 28.
  EXPECT_NE(joined.find(R"(width="231" height="231" viewBox="0 0 231 231")"), std::string::npos);
  EXPECT_NE(joined.find(R"(d="M28 28h7v7H28V28)"), std::string::npos);
}

}  // namespace
}  // namespace zelto::testing
