/*
 * Runs advertise() against a fake responder, fixed adapters and scripted commands, then checks the
 * app's slots, the responder's log and the captured log lines. The fixture owns one Booted, so a
 * second advertise() in the same test meets the state the first one left. A new Platform is built
 * for the calls, with a chosen fault and Wi-Fi address, but the ResponderLog and the command
 * script behind it are shared, so their counts add up over a whole test.
 */
#include "mdns.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "lib.h"
#include "net/fake_network.h"
#include "util/log.h"

namespace zelto::mdns {
namespace {

using testing::fake_responder;
using testing::fixed_interfaces;
using testing::ResponderFault;
using testing::ResponderLog;

class AdvertiseTest : public testing::AppTest {
 protected:
  lib::Booted booted{.address = "0.0.0.0:65516", .app = app};
  std::shared_ptr<ResponderLog> responder = std::make_shared<ResponderLog>();
  testing::ScriptedCommands commands;
  log::CaptureSink logs;

  Platform platform_with(ResponderFault fault, std::string wifi_address = "192.168.1.20") {
    return {
        .interfaces = fixed_interfaces(
            {{"Ethernet", "10.0.0.5"}, {"Wi-Fi", std::move(wifi_address)}}, {}, "SchoolNet"),
        .firewall = {.run = commands.runner()},
        .start_responder = fake_responder(responder, fault),
    };
  }

  std::optional<net::NetworkInfo> network() {
    std::lock_guard lock(app->network_mutex);
    return app->network;
  }
  std::optional<std::string> mdns_host() {
    std::lock_guard lock(app->mdns_host_mutex);
    return app->mdns_host;
  }
  std::optional<net::FirewallResult> firewall() {
    std::lock_guard lock(app->firewall_mutex);
    return app->firewall;
  }
  // The advertisement lives in Booted under its own mutex, apart from the app's slots. An empty
  // optional means nothing is registered, which lets the next advertise() try again.
  bool advertised() {
    std::lock_guard lock(booted.advertisement->mutex);
    return booted.advertisement->advertisement.has_value();
  }
};

TEST_F(AdvertiseTest, RegistersOnceAndRefreshesTheSlotsEveryTime) {
  advertise(booted, platform_with(ResponderFault::None));

  ASSERT_EQ(responder->described.size(), 1u);
  const auto& service = responder->described.front();
  EXPECT_EQ(service.type, "_zelto._tcp.local.");
  EXPECT_EQ(service.instance, "Zelto centre");
  EXPECT_EQ(service.host, "zelto.local.");
  EXPECT_EQ(service.address, "192.168.1.20");
  EXPECT_EQ(service.port, 65516);
  EXPECT_EQ(service.txt,
            (std::vector<std::pair<std::string, std::string>>{{"path", "/"}, {"v", "2"}}));
  EXPECT_EQ(responder->published, 1);
  EXPECT_EQ(mdns_host(), "zelto.local");
  ASSERT_TRUE(advertised());
  EXPECT_EQ(booted.advertisement->advertisement->service_name, "Zelto centre");
  EXPECT_EQ(booted.advertisement->advertisement->host_name, "zelto.local");
  EXPECT_EQ(network()->url, "http://192.168.1.20:65516");
  EXPECT_EQ(network()->label, "SchoolNet");
  EXPECT_TRUE(firewall()->ok);
  EXPECT_EQ(logs.lines(),
            (std::vector<std::string>{"INFO zelto_core::mdns: mDNS advertising Zelto centre as "
                                      "zelto.local.:65516 (192.168.1.20)"}));

  // Baseline for the check below, which then does not depend on how many commands one firewall
  // pass runs. The new address must reach the network slot while the first registration stays:
  // still one start and no release.
  const auto firewall_calls = commands.calls().size();
  advertise(booted, platform_with(ResponderFault::None, "192.168.1.77"));
  EXPECT_EQ(responder->started, 1);
  EXPECT_EQ(responder->released, 0);
  EXPECT_EQ(network()->address, "192.168.1.77");
  EXPECT_EQ(commands.calls().size(), 2 * firewall_calls);  // the rules are looked at again
}

TEST_F(AdvertiseTest, FailedStepIsLoggedAndTheNextCallTriesAgain) {
  struct Case {
    ResponderFault fault;
    const char* step;
  };
  const Case cases[] = {
      {ResponderFault::NoDaemon, "start mdns daemon"},
      {ResponderFault::Describe, "build service info"},
      {ResponderFault::Publish, "register mdns service"},
  };
  // Running totals, because the cases share one ResponderLog. After the three cases started is 3
  // and created is 2.
  int started = 0;
  int created = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    {
      // Emptied before each case; otherwise the address left by the previous pass would satisfy
      // the check below.
      std::lock_guard lock(app->network_mutex);
      app->network.reset();
    }
    log::CaptureSink failure_logs;
    advertise(booted, platform_with(c.fault));
    ++started;
    // Without a daemon there is no responder to let go, so only the later two faults add a
    // release.
    if (c.fault != ResponderFault::NoDaemon) ++created;
    EXPECT_EQ(responder->started, started);
    EXPECT_EQ(responder->released, created);  // a responder that failed a step is let go
    EXPECT_FALSE(advertised());
    EXPECT_EQ(mdns_host(), std::nullopt);
    EXPECT_EQ(network()->address, "192.168.1.20");  // filled whatever the responder did
    EXPECT_EQ(failure_logs.lines(),
              (std::vector<std::string>{
                  std::string("WARN zelto_core: mDNS advertise failed (learners use the address "
                              "and QR): ") +
                  c.step}));
  }
  // Same Booted as the three failures: a failed attempt must leave nothing behind that blocks a
  // later one.
  advertise(booted, platform_with(ResponderFault::None));
  EXPECT_TRUE(advertised());
  EXPECT_EQ(mdns_host(), "zelto.local");
}

TEST_F(AdvertiseTest, IncompleteFirewallIsWarnedAndRecorded) {
  commands.answer("ufw status", 1, "ERROR: You need to be root to run this script\n");
  auto platform = platform_with(ResponderFault::None);
  // Names a file that this test does not create.
  platform.firewall.ufw_config = home.path() / "no-ufw.conf";
  advertise(booted, platform);
  const auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  // The warning has to be the first line, so the firewall step reports before the advertising line
  // is written.
  EXPECT_EQ(lines.front(),
            "WARN zelto_core: firewall auto-config incomplete: Could not add firewall rules "
            "automatically — elevation may be required.");
  EXPECT_FALSE(firewall()->ok);
  EXPECT_EQ(firewall()->hint, "sudo ufw allow 65516/tcp");
  EXPECT_TRUE(advertised());  // the firewall does not stop the advertisement
}

}  // namespace
}  // namespace zelto::mdns
