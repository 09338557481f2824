/*
 * Drives the seat commands of a signed-in centre against a scripted fake service and the app's own
 * database. A command goes in as JSON; the tests then compare its answer, the variables the
 * service received, and what the database, the live sign-ins and the activity list hold
 * afterwards. Order matters inside a test: a seat must exist and have an owner before its PIN can
 * be reset, and a service error is scripted just before the call that has to meet it.
 */
#include <gtest/gtest.h>

#include "command_fixture.h"
#include "learner/learner.h"
#include "state.h"

namespace zelto::testing {
namespace {

using nlohmann::json;

class SeatCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the sign-in
    // would still run for a skipped test.
    if (IsSkipped()) return;
    sign_in_centre();
  }

  // Reads the seat again from the database and checks the PIN against its stored hash. A missing
  // seat or a seat without a hash counts as "does not open", so neither empty optional is
  // dereferenced.
  bool pin_opens(const std::string& seat_id, const std::string& pin) {
    const auto row = run(repo::get_seat(app->db, seat_id));
    return row && row->pin_hash && learner::verify_pin_blocking(pin, *row->pin_hash);
  }
  // The PIN must be a JSON string, which keeps leading zeros: "0042" passes, while a number or
  // null makes get throw and fails the test.
  static bool is_pin(const json& pin) {
    const auto text = pin.get<std::string>();
    return text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos;
  }
};

TEST_F(SeatCommandsTest, AssignSeatsSendsCleanRowsAndIssuesPins) {
  // Without a token the command must stop before any request leaves, which the empty request list
  // shows. The token is then put back for the rest of the test.
  hold_token(std::nullopt);
  EXPECT_EQ(error("assign_seats", {{"rows", json::array()}}), "NEEDS_PASSWORD");
  EXPECT_EQ(fake->control_get("requests"), json::array());
  hold_token("t9");

  // The first row has padded values, a blank class and an unknown key; the second has a padded
  // class and a blank seat code.
  const json rows = json::parse(R"([
    {"seatId":"seat-1","fullName":" Ada Obi ","username":" ADA ","className":"   ","seatCode":" ab12 ","x":1},
    {"seatId":"seat-2","fullName":"Bo","username":"bo","className":" SS2 ","seatCode":"  "}])");
  auto slips = ok("assign_seats", {{"rows", rows}});
  // Names are trimmed, usernames trimmed and lowercased (" ADA " gives "ada"), seat codes trimmed
  // and uppercased (" ab12 " gives "AB12"). A blank class or code is left out of the request, but
  // a class with text keeps its spaces, as " SS2 " does.
  EXPECT_EQ(variables_of("desktopSeatsAssign"),
            json::parse(R"([{"d":")" + app->machine_id + R"(","r":[
    {"fullName":"Ada Obi","seatCode":"AB12","seatId":"seat-1","username":"ada"},
    {"className":" SS2 ","fullName":"Bo","seatId":"seat-2","username":"bo"}]}])"));

  ASSERT_EQ(slips.size(), 2u);
  for (auto& slip : slips) {
    EXPECT_TRUE(is_pin(slip["pin"]));
    EXPECT_TRUE(pin_opens(slip["seat"]["id"], slip["pin"]));
    EXPECT_TRUE(slip["websitePassword"].is_string());
    EXPECT_TRUE(slip["seat"]["owner"]["assignedAt"].is_string());
    // Values the test cannot know in advance become a dash, so the rest of the slip can be
    // compared whole. This has to follow the checks above, which need the real PIN.
    slip["pin"] = slip["websitePassword"] = slip["seat"]["owner"]["assignedAt"] = "-";
    slip["seat"]["owner"]["studentId"] = "-";
  }
  EXPECT_EQ(slips[0],
            json::parse(R"({"seat":{"id":"seat-1","number":1,"owner":{"fullName":"Ada Obi",
    "username":"ada","className":null,"assignedAt":"-","assignedBy":"boss","studentId":"-"},
    "leftAt":null,"lastPracticeAt":null,"practices":0,"spellingRequest":null,"pinSet":true,
    "pinLockedUntil":null},"pin":"-","websitePassword":"-","note":null})"));
  EXPECT_EQ(slips[1]["seat"]["owner"]["className"], " SS2 ");
  // The line for the later row comes first.
  EXPECT_EQ(activity(),
            (std::vector<std::string>{"Seat 2 given to Bo.", "Seat 1 given to Ada Obi."}));
  EXPECT_EQ(unacked(), 2);

  const auto listed = ok("seats");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["owner"]["username"], "ada");
  expect_no_failures();
}

// Takes one seat through a refused, a local, an offline, an online and two service-refused resets.
// The steps build on each other, so moving one changes what the next finds.
TEST_F(SeatCommandsTest, ResetPin) {
  EXPECT_EQ(error("reset_pin", {{"seatId", "nope"}, {"website", false}}), "Seat not found.");
  // A mirrored row without an owner makes the seat exist but stay empty, which moves the error
  // from "Seat not found." to the next one.
  run(repo::mirror_seats(app->db, {repo::SeatRow{.id = "seat-1", .number = 1}}, clock));
  EXPECT_EQ(error("reset_pin", {{"seatId", "seat-1"}, {"website", false}}), "This seat is empty.");

  ok("assign_seats",
     {{"rows", json::parse(R"([{"seatId":"seat-1","fullName":"Ada","username":"ada"}])")}});
  // A live sign-in for the seat, so the reset below can be seen to end it.
  state::put_sign_in(app->live, "tok", {.seat_id = "seat-1", .username = "ada"});

  const auto plain = ok("reset_pin", {{"seatId", "seat-1"}, {"website", false}});
  EXPECT_TRUE(is_pin(plain["pin"]));
  EXPECT_TRUE(pin_opens("seat-1", plain["pin"]));
  EXPECT_EQ(plain["websitePassword"], nullptr);
  EXPECT_EQ(plain["note"], nullptr);
  EXPECT_EQ(state::find_sign_in(app->live, "tok"), std::nullopt);
  // With website false the service is not asked for a password at all.
  EXPECT_EQ(variables_of("desktopSeatWebsitePassword"), json::array());

  // Being offline does not fail the command: the PIN still changes and the note explains what did
  // not.
  app->online = false;
  EXPECT_EQ(ok("reset_pin", {{"seatId", "seat-1"}, {"website", true}})["note"],
            "The PIN is reset. A new website password needs the internet; try again when this "
            "computer is online.");

  app->online = true;
  const auto renewed = ok("reset_pin", {{"seatId", "seat-1"}, {"website", true}});
  EXPECT_TRUE(renewed["websitePassword"].is_string());
  EXPECT_EQ(renewed["note"], nullptr);

  // The error code selects the note here; the service's own message, "claimed", does not appear in
  // it.
  fake->control_post(
      "script",
      {{"operation", "desktopSeatWebsitePassword"},
       {"action", {{"type", "error"}, {"code", "ACCOUNT_CLAIMED"}, {"message", "claimed"}}}});
  const auto claimed = ok("reset_pin", {{"seatId", "seat-1"}, {"website", true}});
  EXPECT_EQ(claimed["note"],
            "The PIN is reset. This student has already chosen their own website password, so only "
            "the PIN changed. They can reset it on zelto.ng.");
  // The new PIN works although the website step failed, so that failure does not undo the local
  // reset.
  EXPECT_TRUE(pin_opens("seat-1", claimed["pin"]));

  // This code has no note of its own here, so the general text is used and ends with the service's
  // message, "gone".
  fake->control_post("script",
                     {{"operation", "desktopSeatWebsitePassword"},
                      {"action", {{"type", "error"}, {"code", "NOT_FOUND"}, {"message", "gone"}}}});
  EXPECT_EQ(ok("reset_pin", {{"seatId", "seat-1"}, {"website", true}})["note"],
            "The PIN is reset. The website password could not be changed: gone");
}

TEST_F(SeatCommandsTest, UsernameCheckAndSpellingRequest) {
  // Compared as text to pin down the key order and the explicit nulls as well as the values.
  EXPECT_EQ(
      call("username_check", {{"username", " Ada\t"}}).text,
      R"({"available":true,"exists":false,"fullName":null,"hasActiveSeat":false,"problem":null})");
  // The space and the tab are trimmed but the capital stays, unlike in assign_seats, which
  // lowercases.
  EXPECT_EQ(variables_of("desktopUsernameCheck"), json::parse(R"([{"u":"Ada"}])"));

  ok("assign_seats",
     {{"rows", json::parse(R"([{"seatId":"seat-1","fullName":"Ada","username":"ada"}])")}});
  const auto view = ok("request_spelling",
                       {{"seatId", "seat-1"}, {"newName", "  Adaeze Obi "}, {"reason", nullptr}});
  EXPECT_EQ(view["spellingRequest"], json::parse(R"({"newName":"Adaeze Obi","status":"pending"})"));
  EXPECT_EQ(view["practices"], 0);
  const auto sent = variables_of("desktopSeatChangeRequest");
  // A null reason is sent as an explicit null, whereas assign_seats leaves a blank class out.
  EXPECT_EQ(sent[0], json::parse(R"({"k":"spelling","n":"Adaeze Obi","r":null,"s":"seat-1"})"));

  // Known online, not here: the request is made, then the seat is missing.
  EXPECT_EQ(error("request_spelling", {{"seatId", "seat-2"}, {"newName", "Bo"}}),
            "Seat not found.");
  EXPECT_EQ(variables_of("desktopSeatChangeRequest").size(), 2u);
  expect_no_failures();
}

}  // namespace
}  // namespace zelto::testing
