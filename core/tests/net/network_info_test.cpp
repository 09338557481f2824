/*
 * Checks how network_info() picks the one address to show, and how the platform helpers read
 * adapter names and SSIDs from folders and command output. InterfaceSources carries three
 * callbacks, for addresses, Wi-Fi names and the SSID, so the tests can swap the system for fixed
 * lists or throwing functions. The iw, nmcli and netsh parsers get literal text, while wifi_ssid()
 * runs against scripted commands to show which tool is asked first. One test enumerates the real
 * machine and therefore asserts only what holds on any host with a loopback adapter.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "net.h"
#include "net/fake_network.h"
#include "platform/interfaces.h"
#include "platform/netsh_wlan.h"
#include "platform/temp_folder.h"
#include "platform/wifi_ssid.h"

namespace zelto::net {
namespace {

using testing::fixed_interfaces;
using Kind = InterfaceKind;

// Unusable addresses are dropped, the rest are ordered Wi-Fi, Ethernet, Unknown, and the first one
// becomes the choice. Adapters of one kind keep their incoming order: wlan1 stays ahead of wlan0.
TEST(NetworkInfo, ChoosesWiFiFirstAndDescribesTheChoice) {
  struct Case {
    const char* what;
    std::vector<platform::InterfaceAddress> addresses;
    // Compared without regard to case, outer spaces or braces: " {Radio0} " marks the adapter
    // radio0 as Wi-Fi, although its name alone would not.
    std::vector<std::string> wifi_names;
    // Used as the label only when the chosen adapter is Wi-Fi. The wired case supplies "Ignored"
    // and still expects "Ethernet"; a Wi-Fi choice with no SSID is labelled "Wi-Fi".
    std::optional<std::string> ssid;
    // Expected list in its final order. Its front also supplies the expected name, address, kind
    // and URL, so a case must list at least one adapter.
    std::vector<NetInterface> listed;
    std::string label;
    bool multiple;
  };
  const Case cases[] = {
      {"wifi and wired",
       {{"Ethernet", "10.0.0.5"}, {"Wi-Fi", "192.168.1.20"}},
       {},
       "SchoolNet",
       {{"Wi-Fi", "192.168.1.20", Kind::WiFi}, {"Ethernet", "10.0.0.5", Kind::Ethernet}},
       "SchoolNet",
       true},
      {"wired only",
       {{"Ethernet 2", "10.0.0.7"}},
       {},
       "Ignored",
       {{"Ethernet 2", "10.0.0.7", Kind::Ethernet}},
       "Ethernet",
       false},
      {"unmatched names sort last",
       {{"Local Area Connection", "10.1.1.1"}, {"enp3s0", "10.2.2.2"}, {"wlp2s0", "10.3.3.3"}},
       {},
       std::nullopt,
       {{"wlp2s0", "10.3.3.3", Kind::WiFi},
        {"enp3s0", "10.2.2.2", Kind::Ethernet},
        {"Local Area Connection", "10.1.1.1", Kind::Unknown}},
       "Wi-Fi",
       true},
      {"only an unmatched name",
       {{"Local Area Connection", "10.1.1.1"}},
       {},
       std::nullopt,
       {{"Local Area Connection", "10.1.1.1", Kind::Unknown}},
       "Unknown",
       false},
      {"a listed wireless adapter is Wi-Fi whatever its name",
       {{"eth1", "10.0.0.9"}, {"radio0", "10.0.0.8"}},
       {" {Radio0} "},
       "",
       {{"radio0", "10.0.0.8", Kind::WiFi}, {"eth1", "10.0.0.9", Kind::Ethernet}},
       "Wi-Fi",
       true},
      {"two Wi-Fi adapters keep their order",
       {{"wlan1", "10.9.0.1"}, {"wlan0", "10.9.0.2"}},
       {},
       "Upstairs",
       {{"wlan1", "10.9.0.1", Kind::WiFi}, {"wlan0", "10.9.0.2", Kind::WiFi}},
       "Upstairs",
       false},
      {"virtual, link-local, loopback and IPv6 are never listed",
       {{"vEthernet (WSL)", "172.20.0.1"},
        {"VirtualBox Host-Only Network", "192.168.56.1"},
        {"Tailscale", "100.64.0.1"},
        {"ZeroTier One", "10.147.0.1"},
        {"docker0", "172.17.0.1"},
        {"tun0", "10.8.0.1"},
        {"Ethernet", "169.254.3.4"},
        {"Ethernet", "0.0.0.0"},
        {"lo", "127.0.0.1"},
        {"Ethernet", "127.5.5.5"},
        {"Wi-Fi", "fe80::1"},
        {"Wi-Fi", "2001:db8::1"},
        {"Ethernet", "not an address"},
        {"eth0", "192.168.0.9"}},
       {},
       std::nullopt,
       {{"eth0", "192.168.0.9", Kind::Ethernet}},
       "Ethernet",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = network_info(8080, fixed_interfaces(c.addresses, c.wifi_names, c.ssid));
    EXPECT_EQ(info.interfaces, c.listed);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.multiple_networks, c.multiple);
    EXPECT_EQ(info.interface_name, c.listed.front().name);
    EXPECT_EQ(info.address, c.listed.front().address);
    EXPECT_EQ(info.kind, c.listed.front().kind);
    EXPECT_EQ(info.url, "http://" + c.listed.front().address + ":8080");
  }
}

TEST(NetworkInfo, NothingUsableGivesLoopback) {
  // The fallback still carries a usable URL with the caller's port. "none" names no adapter, and
  // the interfaces list stays empty, so callers must not look the chosen name up in it.
  const NetworkInfo loopback{.label = "Unknown",
                             .interface_name = "none",
                             .address = "127.0.0.1",
                             .url = "http://127.0.0.1:8081",
                             .kind = Kind::Unknown,
                             .interfaces = {},
                             .multiple_networks = false};
  EXPECT_EQ(network_info(8081, fixed_interfaces({{"lo", "127.0.0.1"}, {"wlan0", "::1"}})),
            loopback);
  // Sources that fail count as finding nothing.
  InterfaceSources failing{
      .addresses = []() -> std::vector<platform::InterfaceAddress> { throw Error("no"); },
      .wifi_names = []() -> std::vector<std::string> { throw Error("no"); },
      .ssid = {}};
  // The result equals the one for no usable adapter, so a caller cannot tell a failed enumeration
  // from an empty one.
  EXPECT_EQ(network_info(8081, failing), loopback);
}

TEST(NetworkInfo, FailingSsidLookupFallsBackToTheWord) {
  InterfaceSources sources = fixed_interfaces({{"wlan0", "10.0.0.2"}});
  // The exception must stay inside network_info(): losing the SSID costs only the nicer label, not
  // the chosen adapter.
  sources.ssid = [](const std::string&) -> std::optional<std::string> { throw Error("iw"); };
  EXPECT_EQ(network_info(1, sources).label, "Wi-Fi");
}

TEST(NetworkInfo, SystemEnumerationListsNoLoopback) {
  // The two other sources are left unset, so network_info() has to cope with empty callbacks.
  const auto info = network_info(
      8080,
      {.addresses = [] { return platform::interface_addresses(); }, .wifi_names = {}, .ssid = {}});
  for (const auto& i : info.interfaces) EXPECT_NE(i.address.rfind("127.", 0), 0u) << i.address;
  EXPECT_FALSE(platform::interface_addresses().empty());  // lo at least
}

TEST(WirelessInterfaces, FindsAdaptersWithWirelessFolders) {
  testing::TempFolder sys;
  // Either subfolder, wireless or phy80211, is enough to mark an adapter. eth0 has a folder of
  // another name and lo has none, so both are left out.
  std::filesystem::create_directories(sys.path() / "wlan0" / "wireless");
  std::filesystem::create_directories(sys.path() / "wlp2s0" / "phy80211");
  std::filesystem::create_directories(sys.path() / "eth0" / "statistics");
  std::filesystem::create_directories(sys.path() / "lo");
  // Directory iteration promises no order, yet the lists are compared element by element, so the
  // result has to come back sorted. A missing root gives an empty list, not an exception.
  EXPECT_EQ(platform::wireless_interfaces(sys.path()),
            (std::vector<std::string>{"wlan0", "wlp2s0"}));
  EXPECT_TRUE(platform::wireless_interfaces(sys.path() / "missing").empty());
}

constexpr const char* kIwConnected =
    "Connected to 00:11:22:33:44:55 (on wlan0)\n"
    "\tSSID: School Net 5G\n"
    "\tfreq: 5180\n"
    "\tsignal: -48 dBm\n";

TEST(WifiSsid, ReadsIwAndNmcliOutput) {
  EXPECT_EQ(platform::ssid_from_iw_link(kIwConnected), "School Net 5G");
  EXPECT_EQ(platform::ssid_from_iw_link("Not connected.\n"), std::nullopt);
  // An SSID line with nothing after the colon counts as no network, the same as being
  // disconnected.
  EXPECT_EQ(platform::ssid_from_iw_link("\tSSID: \n"), std::nullopt);

  // In its terse format nmcli puts a backslash before a colon or backslash inside a value. Once
  // C++ has read the literal, the line is yes:Lab\:Upstairs\\2, which must become Lab:Upstairs\2.
  // Splitting at each colon would cut the name short.
  EXPECT_EQ(platform::ssid_from_nmcli("no:Other\nyes:Lab\\:Upstairs\\\\2\nno:Third\n"),
            "Lab:Upstairs\\2");
  EXPECT_EQ(platform::ssid_from_nmcli("no:Other\nno:Third"), std::nullopt);
  EXPECT_EQ(platform::ssid_from_nmcli("yes:\n"), std::nullopt);
}

TEST(WifiSsid, AsksIwThenNmcli) {
  // The script is keyed by the full command text, so a changed argument here or in wifi_ssid()
  // makes the lookup miss. LC_ALL=C keeps nmcli's yes and no untranslated, which the parser relies
  // on.
  const std::string nmcli =
      "env LC_ALL=C nmcli -t -f active,ssid dev wifi list --rescan no ifname wlan0";
  {
    testing::ScriptedCommands commands;
    commands.answer("iw dev wlan0 link", 0, kIwConnected);
    EXPECT_EQ(platform::wifi_ssid("wlan0", commands.runner()), "School Net 5G");
    // An SSID from iw ends the search; nmcli must not be run at all.
    EXPECT_EQ(commands.calls(), (std::vector<std::string>{"iw dev wlan0 link"}));
  }
  {
    testing::ScriptedCommands commands;  // no iw installed
    commands.answer(nmcli, 0, "yes:Lab\n");
    EXPECT_EQ(platform::wifi_ssid("wlan0", commands.runner()), "Lab");
  }
  {
    testing::ScriptedCommands commands;
    commands.answer("iw dev wlan0 link", 0, "Not connected.\n");
    // The output holds a readable SSID, but the exit code is 10, so it must be ignored. Parsing
    // without looking at the code would return "Stale".
    commands.answer(nmcli, 10, "yes:Stale\n");
    EXPECT_EQ(platform::wifi_ssid("wlan0", commands.runner()), std::nullopt);
  }
}

// Holds several traps for a line parser: CRLF endings, "Wi-Fi" inside a description, a colon
// inside the SSID, a BSSID label that contains "SSID", and GUIDs both with and without braces.
constexpr const char* kNetshListing =
    "\r\n"
    "There are 2 interfaces on the system: \r\n"
    "\r\n"
    "    Name                   : Wi-Fi\r\n"
    "    Description            : Intel(R) Wi-Fi 6 AX201 160MHz\r\n"
    "    GUID                   : {4a1b2c3d-0000-1111-2222-333344445555}\r\n"
    "    Physical address       : 00:11:22:33:44:55\r\n"
    "    State                  : connected\r\n"
    "    SSID                   : School: Main Hall\r\n"
    "    BSSID                  : 66:77:88:99:aa:bb\r\n"
    "\r\n"
    "    Name                   : Wi-Fi 2\r\n"
    "    GUID                   : 9f9f9f9f-0000-1111-2222-333344445555\r\n"
    "    State                  : disconnected\r\n"
    "    SSID                   : \r\n";

TEST(NetshWlan, ListsNamesAndGuids) {
  // Names and GUIDs come back in listing order and as written, braces included; normalising is
  // left to the comparison.
  EXPECT_EQ(platform::netsh_wifi_names(kNetshListing),
            (std::vector<std::string>{"Wi-Fi", "{4a1b2c3d-0000-1111-2222-333344445555}", "Wi-Fi 2",
                                      "9f9f9f9f-0000-1111-2222-333344445555"}));
  // Labels are matched in English, so a translated listing yields no names.
  EXPECT_TRUE(platform::netsh_wifi_names("Nom : Wi-Fi\nIdentificateur : x\n").empty());
}

TEST(NetshWlan, FindsTheSsidInTheChosenAdaptersBlock) {
  struct Case {
    // Targets are given in normalised form: lower case and without braces. That is how
    // "4a1b2c3d-…" finds the block whose GUID is printed in braces.
    std::string target;
    std::optional<std::string> ssid;
  };
  const Case cases[] = {
      {"wi-fi", "School: Main Hall"},
      {"4a1b2c3d-0000-1111-2222-333344445555", "School: Main Hall"},
      {"wi-fi 2", std::nullopt},  // not connected: empty SSID
      {"9f9f9f9f-0000-1111-2222-333344445555", std::nullopt},
      {"ethernet", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(platform::netsh_ssid(kNetshListing, c.target), c.ssid);
  }
  EXPECT_EQ(platform::normalise_adapter_name("  {ABC-Def}} "), "abc-def");
  // A "Name" line without a colon leaves the walk where it was.
  EXPECT_EQ(platform::netsh_ssid("Name : Wi-Fi\nName\nSSID : Kept\n", "wi-fi"), "Kept");
}

}  // namespace
}  // namespace zelto::net
