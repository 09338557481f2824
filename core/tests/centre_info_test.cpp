/*
 * Checks how a stored centre setting, held as JSON text, is joined with a CentreReach into the
 * information shown about a centre, and how the seat records SeatSlip and NewOwner are written and
 * read. The tests of a readable setting share kCentre and bare_reach(), and fill in more of the
 * reach where a case needs it. Written forms are compared as whole strings, so member order and
 * explicit nulls are part of what is held fixed.
 */
#include "centre_info.h"

#include <gtest/gtest.h>

#include "seat_slip.h"

namespace zelto::app {
namespace {

// The unknown member "later" must not make the setting unreadable, and neither it nor pausedAt and
// deviceId may show in the result.
constexpr const char* kCentre =
    R"({"id":"c1","name":"Bright Future CBT","state":"Lagos","phone":"0800",)"
    R"("ownerUsername":"owner1","pausedAt":null,"deviceId":"dev-9","later":{"x":1}})";

CentreReach bare_reach() {
  CentreReach reach;
  reach.port = 8080;
  reach.computer = "LAB-PC";
  return reach;
}

TEST(CentreInfo, UnreadableSettingGivesNone) {
  // A repeated id is refused rather than letting the last one win, and deviceId may be absent but
  // not a number.
  const char* settings[] = {
      R"({"id":"c1","name":"n","state":"s","phone":"p"})",  // no ownerUsername
      R"({"id":"c1","id":"c2","name":"n","state":"s","phone":"p","ownerUsername":"o"})",
      R"({"id":1,"name":"n","state":"s","phone":"p","ownerUsername":"o"})",
      R"({"id":"c1","name":"n","state":"s","phone":"p","ownerUsername":"o","deviceId":5})",
      "null",
      "not json",
      "",
  };
  for (const char* text : settings)
    EXPECT_EQ(centre_info_from(text, bare_reach()), std::nullopt) << text;
}

TEST(CentreInfo, BeforeTheNetworkWasExamined) {
  auto info = centre_info_from(kCentre, bare_reach());
  ASSERT_TRUE(info);
  EXPECT_EQ(json::to_text(*info),
            R"({"id":"c1","name":"Bright Future CBT","state":"Lagos","phone":"0800",)"
            R"("ownerUsername":"owner1","address":"http://127.0.0.1:8080","hostname":null,)"
            R"("port":8080,"wifi":"Unknown","firewallOk":true,"firewallHint":null,)"
            R"("multipleNetworks":false,"computer":"LAB-PC"})");
}

TEST(CentreInfo, TakesWhatTheCentreServerRecorded) {
  struct Case {
    std::optional<net::FirewallResult> firewall;
    bool ok;
    std::optional<std::string> hint;
  };
  // Only a recorded result with ok false turns firewall_ok off; the hint is passed on when there
  // is one and stays empty otherwise.
  const Case cases[] = {
      {std::nullopt, true, std::nullopt},
      {net::FirewallResult{.ok = true}, true, std::nullopt},
      {net::FirewallResult{.hint = "sudo ufw allow 8081/tcp", .ok = false}, false,
       "sudo ufw allow 8081/tcp"},
      {net::FirewallResult{.ok = false}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto reach = bare_reach();
    reach.port = 8081;
    reach.network = net::NetworkInfo{
        .label = "SchoolNet", .url = "http://192.168.1.20:8081", .multiple_networks = true};
    reach.firewall = c.firewall;
    reach.advertised_host = "lab-pc.local.";
    auto info = centre_info_from(kCentre, reach);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->address, "http://192.168.1.20:8081");
    EXPECT_EQ(info->wifi, "SchoolNet");
    EXPECT_TRUE(info->multiple_networks);
    EXPECT_EQ(info->hostname, "lab-pc.local.");
    EXPECT_EQ(info->port, 8081);
    EXPECT_EQ(info->firewall_ok, c.ok);
    EXPECT_EQ(info->firewall_hint, c.hint);
  }
}

// The PIN is text, so "0427" keeps its leading zero.
TEST(SeatSlip, WritesTheSeatViewInsideInMemberOrder) {
  SeatSlip slip{learner::seat_view(repo::SeatRow{.id = "s1", .number = 1}), "0427", std::nullopt,
                "Keep this PIN private."};
  EXPECT_EQ(json::to_text(slip),
            R"({"seat":{"id":"s1","number":1,"owner":null,"leftAt":null,"lastPracticeAt":null,)"
            R"("practices":0,"spellingRequest":null,"pinSet":false,"pinLockedUntil":null},)"
            R"("pin":"0427","websitePassword":null,"note":"Keep this PIN private."})");
}

TEST(NewOwner, ReadsNamedMembersAndIgnoresOthers) {
  auto owner = json::from_text<NewOwner>(
      R"({"seatId":"s1","fullName":"Ada Obi","nickname":"Ade","username":"ada","className":"SS2"})");
  EXPECT_EQ(owner.seat_id, "s1");
  EXPECT_EQ(owner.full_name, "Ada Obi");
  EXPECT_EQ(owner.username, "ada");
  EXPECT_EQ(owner.class_name, "SS2");
  EXPECT_EQ(owner.seat_code, std::nullopt);
}

TEST(NewOwner, RefusesMissingOrRepeatedMembers) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"seatId":"s1","fullName":"Ada"})", "missing field `username`"},
      {R"({"seatId":"s1","fullName":"A","username":"a","username":"b"})",
       "duplicate field `username`"},
      {R"("s1")", "expected struct NewOwner"},
  };
  for (const auto& c : cases) {
    // ADD_FAILURE is reached only when decoding wrongly succeeds. It does not end the test, so the
    // remaining cases still run.
    try {
      json::from_text<NewOwner>(c.text);
      ADD_FAILURE() << c.text;
    } catch (const json::DecodeError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace zelto::app
