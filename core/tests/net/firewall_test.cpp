/*
 * Checks how `add_firewall_rules` finds the active firewall and opens the given TCP port and UDP
 * 5353 for mDNS, without running a real command. Each test scripts answers keyed by the whole
 * command line, `add_rules` hands them over as the host's runner, and the returned `Run` pairs the
 * result with the commands tried. The tools are asked in the order ufw, firewalld, nftables,
 * moving on when one is absent or inactive. An unscripted command counts as not installed, so a
 * changed argument shows up as a failed test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "net.h"
#include "net/fake_network.h"
#include "platform/temp_folder.h"

namespace zelto::net {
namespace {

using testing::ScriptedCommands;
using Calls = std::vector<std::string>;

// Has the mDNS rule but none for TCP 8080, so exactly one rule is missing.
constexpr const char* kUfwActive =
    "Status: active\n\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW       Anywhere\n"
    "5353/udp                   ALLOW       Anywhere                   # Zelto centre (mdns)\n"
    "22/tcp (v6)                ALLOW       Anywhere (v6)\n";

// Only the first chain may receive a rule: it hooks input, drops by default and has a plain table
// name. The others are a forward chain, an IPv6-only table, a table whose name contains a
// semicolon, and a nat chain that accepts.
constexpr const char* kNftChains = R"({"nftables": [
  {"metainfo": {"version": "1.0.6", "json_schema_version": 1}},
  {"chain": {"family": "inet", "table": "filter", "name": "input", "handle": 1,
             "type": "filter", "hook": "input", "prio": 0, "policy": "drop"}},
  {"chain": {"family": "inet", "table": "filter", "name": "forward", "handle": 2,
             "type": "filter", "hook": "forward", "prio": 0, "policy": "drop"}},
  {"chain": {"family": "ip6", "table": "six", "name": "input", "handle": 1,
             "type": "filter", "hook": "input", "prio": 0, "policy": "drop"}},
  {"chain": {"family": "ip", "table": "odd;name", "name": "input", "handle": 1,
             "type": "filter", "hook": "input", "prio": 0, "policy": "drop"}},
  {"chain": {"family": "ip", "table": "nat", "name": "prerouting", "handle": 1,
             "type": "nat", "hook": "prerouting", "prio": -100, "policy": "accept"}}
]})";

// `expr` is empty, so the comment alone can identify the rule as already present. The `json`
// delimiter is needed because the comment ends in `)"`, which would close a plain raw string.
constexpr const char* kNftInputRules = R"json({"nftables": [
  {"chain": {"family": "inet", "table": "filter", "name": "input", "handle": 1}},
  {"rule": {"family": "inet", "table": "filter", "chain": "input", "handle": 7,
            "comment": "Zelto centre (mdns)", "expr": []}}
]})json";

struct Run {
  FirewallResult result;
  Calls calls;
};

// The default config path does not exist, which keeps the machine's own ufw settings out of the
// tests. `commands` must outlive the call, since the runner points back to it.
Run add_rules(ScriptedCommands& commands, std::uint16_t port = 8080,
              std::filesystem::path ufw_config = "/nonexistent/ufw.conf") {
  platform::FirewallHost host{.run = commands.runner(), .ufw_config = std::move(ufw_config)};
  auto result = add_firewall_rules(port, host);
  return {std::move(result), commands.calls()};
}

TEST(Firewall, UfwAddsOnlyTheMissingRuleWithItsName) {
  ScriptedCommands commands;
  commands.answer("ufw status", 0, kUfwActive);
  // The text after `comment` is a single argument; the runner joins arguments with spaces, so its
  // boundaries do not show. The entry in `added` leaves the comment out.
  commands.answer("ufw allow 8080/tcp comment Zelto centre (tcp 8080)", 0, "Rule added\n");
  const auto run = add_rules(commands);
  EXPECT_EQ(run.calls, (Calls{"ufw status", "ufw allow 8080/tcp comment Zelto centre (tcp 8080)"}));
  EXPECT_TRUE(run.result.ok);
  EXPECT_TRUE(run.result.program_ok);
  EXPECT_TRUE(run.result.ports_ok);
  EXPECT_EQ(run.result.message, "Firewall rules added (program + TCP/UDP).");
  EXPECT_EQ(run.result.hint, std::nullopt);
  EXPECT_EQ(run.result.added, (Calls{"ufw allow 8080/tcp"}));
}

TEST(Firewall, UfwWithoutRootGivesTheManualCommand) {
  testing::TempFolder folder;
  const auto config = folder.path() / "ufw.conf";
  struct Case {
    const char* config_text;  // nullptr: no file
    bool ok;
  };
  // Without root `ufw status` fails, so the config file decides. Only a readable `ENABLED=no`
  // counts as success; a missing file is treated like an enabled firewall, and the user gets the
  // command to run by hand.
  const Case cases[] = {
      {"# /etc/ufw/ufw.conf\nENABLED=yes\nLOGLEVEL=low\n", false},
      {nullptr, false},  // cannot tell: assume it filters
      {"ENABLED=no\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_text ? c.config_text : "no file");
    // Removes the file of the round before, without which the `nullptr` case would still find
    // `ENABLED=yes`.
    std::filesystem::remove(config);
    if (c.config_text) std::ofstream(config) << c.config_text;
    ScriptedCommands commands;
    commands.answer("ufw status", 1, "ERROR: You need to be root to run this script\n");
    const auto run = add_rules(commands, 8081, config);
    EXPECT_EQ(run.result.ok, c.ok);
    EXPECT_EQ(run.result.ports_ok, c.ok);
    EXPECT_TRUE(run.result.program_ok);
    EXPECT_TRUE(run.result.added.empty());
    if (c.ok) {
      EXPECT_EQ(run.result.hint, std::nullopt);
    } else {
      EXPECT_EQ(run.result.message,
                "Could not add firewall rules automatically — elevation may be required.");
      EXPECT_EQ(run.result.hint, "sudo ufw allow 8081/tcp");
      EXPECT_EQ(run.calls, (Calls{"ufw status"}));  // nothing tried without the rights
    }
  }
}

// The status lists no rules, so both ports are tried. The TCP rule that went in stays in `added`
// although the UDP one fails and turns the whole result to false.
TEST(Firewall, FailedAddIsReportedWithTheTcpHint) {
  ScriptedCommands commands;
  commands.answer("ufw status", 0, "Status: active\n");
  commands.answer("ufw allow 8080/tcp comment Zelto centre (tcp 8080)", 0);
  commands.answer("ufw allow 5353/udp comment Zelto centre (mdns)", 1);
  const auto run = add_rules(commands);
  EXPECT_FALSE(run.result.ok);
  EXPECT_FALSE(run.result.ports_ok);
  EXPECT_EQ(run.result.added, (Calls{"ufw allow 8080/tcp"}));
  EXPECT_EQ(run.result.hint, "sudo ufw allow 8080/tcp");
}

TEST(Firewall, InactiveUfwLeavesItToFirewalld) {
  ScriptedCommands commands;
  commands.answer("ufw status", 0, "Status: inactive\n");
  commands.answer("firewall-cmd --state", 0, "running\n");
  commands.answer("firewall-cmd --query-port=8080/tcp", 0, "yes\n");
  // The query answers through its exit code: 0 means the port is open, 1 that it is not. The
  // second half of the test leaves the output empty and relies on the code alone.
  commands.answer("firewall-cmd --query-port=5353/udp", 1, "no\n");
  commands.answer("firewall-cmd --add-port=5353/udp", 0, "success\n");
  const auto run = add_rules(commands);
  EXPECT_TRUE(run.result.ok);
  EXPECT_EQ(run.result.added, (Calls{"firewalld port 5353/udp"}));
  EXPECT_EQ(run.calls,
            (Calls{"ufw status", "firewall-cmd --state", "firewall-cmd --query-port=8080/tcp",
                   "firewall-cmd --query-port=5353/udp", "firewall-cmd --add-port=5353/udp"}));

  // Has no answer for `ufw status`, so ufw counts as not installed and firewalld is reached by
  // that route instead. The hint names the port whose add was refused.
  ScriptedCommands refused;
  refused.answer("firewall-cmd --state", 0, "running\n");
  refused.answer("firewall-cmd --query-port=8080/tcp", 1);
  refused.answer("firewall-cmd --add-port=8080/tcp", 11, "Authorization failed.\n");
  refused.answer("firewall-cmd --query-port=5353/udp", 0);
  const auto denied = add_rules(refused);
  EXPECT_FALSE(denied.result.ok);
  EXPECT_EQ(denied.result.hint, "sudo firewall-cmd --add-port=8080/tcp");
}

TEST(Firewall, NftablesInsertsIntoDroppingInputChainsOnly) {
  ScriptedCommands commands;
  commands.answer("firewall-cmd --state", 252, "not running\n");
  commands.answer("nft -j list chains", 0, kNftChains);
  commands.answer("nft -j list chain inet filter input", 0, kNftInputRules);
  // The quotes belong to the command here, unlike with ufw: nft parses its arguments as one line
  // of its own language, where a comment with spaces must be quoted.
  commands.answer(
      "nft insert rule inet filter input tcp dport 8080 accept comment \"Zelto centre (tcp "
      "8080)\"",
      0);
  const auto run = add_rules(commands);
  EXPECT_TRUE(run.result.ok) << ::testing::PrintToString(run.calls);
  EXPECT_EQ(run.result.added, (Calls{"nftables accept 8080/tcp"}));
  // The runner records a command before looking for its answer, so an insert into a wrong chain
  // would be counted even though nothing is scripted for it.
  const auto inserts = std::count_if(run.calls.begin(), run.calls.end(), [](const auto& call) {
    return call.starts_with("nft insert");
  });
  EXPECT_EQ(inserts, 1);  // the mDNS rule is there already; other chains are left alone
}

// A listing that fails is taken as a firewall in the way, with a hint that names the usual `inet
// filter input` chain. An input chain that accepts by default needs no rule, so that run succeeds
// with nothing added.
TEST(Firewall, NftablesThatCannotBeReadOrFiltersNothing) {
  ScriptedCommands unreadable;
  unreadable.answer("nft -j list chains", 1, "");
  const auto denied = add_rules(unreadable);
  EXPECT_FALSE(denied.result.ok);
  EXPECT_EQ(denied.result.hint, "sudo nft insert rule inet filter input tcp dport 8080 accept");

  ScriptedCommands open;
  open.answer("nft -j list chains", 0,
              R"({"nftables": [{"chain": {"family": "inet", "table": "filter", "name": "input",
                  "hook": "input", "policy": "accept"}}]})");
  const auto accepted = add_rules(open);
  EXPECT_TRUE(accepted.result.ok);
  EXPECT_TRUE(accepted.result.added.empty());
}

TEST(Firewall, NoFirewallToolMeansNothingFilters) {
  ScriptedCommands commands;
  const auto run = add_rules(commands);
  EXPECT_TRUE(run.result.ok);
  EXPECT_EQ(run.result.hint, std::nullopt);
  // Each tool is asked once and nothing more is tried. Unlike a tool that fails, one that is not
  // installed does not count against the result.
  EXPECT_EQ(run.calls, (Calls{"ufw status", "firewall-cmd --state", "nft -j list chains"}));
}

}  // namespace
}  // namespace zelto::net
