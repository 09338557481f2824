/*
 * Drives the account commands by name against a fake service and checks three sides of each: the
 * status or error returned, the settings and rows stored, and the requests the fake received.
 * Accounts are seeded in the fake first, then a sign-in moves the app into personal or centre
 * mode. The last two tests contrast the ways out of a mode: starting over must deliver waiting
 * results, signing out drops them.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "command_fixture.h"

namespace zelto::testing {
namespace {

using nlohmann::json;

class AccountCommandsTest : public CommandTest {
 protected:
  // Gives the fake one account; the innermost braces form a single object inside the "accounts"
  // array. The names are fixed because the sign-in test compares the whole "me" object.
  void seed_account(const std::string& user, const std::string& password,
                    const std::string& kind = "personal") {
    fake->control_post("seed", {{"accounts",
                                 {{{"userName", user},
                                   {"password", password},
                                   {"firstName", "Ada"},
                                   {"lastName", "Obi"},
                                   {"email", user + "@example.com"},
                                   {"kind", kind}}}}});
  }
};

TEST_F(AccountCommandsTest, PersonalSignInTrimsTheUsernameOnly) {
  seed_account("ada", " pw ");
  // The username carries a plain space in front and an ideographic one (U+3000) behind, so
  // trimming must cover Unicode spaces. The password's spaces belong to it and must arrive
  // unchanged.
  const auto status = ok("personal_sign_in", {{"username", " ada\u3000"}, {"password", " pw "}});
  EXPECT_EQ(status["mode"], "personal");
  EXPECT_EQ(status["setupDone"], true);
  EXPECT_EQ(status["me"], json::parse(R"({"id":"student-1","username":"ada","firstName":"Ada",
                                          "lastName":"Obi","email":"ada@example.com"})"));
  EXPECT_EQ(variables_of("desktopLogin"), json::parse(R"([{"u":"ada","p":" pw "}])"));
  EXPECT_TRUE(zelto::app::is_signed_in(*app));
  EXPECT_EQ(get("mode"), "personal");

  // The same password without its spaces is a wrong one, which shows that neither side trims it.
  EXPECT_EQ(error("personal_sign_in", {{"username", "ada"}, {"password", "pw"}}),
            "BAD_CREDENTIALS: Wrong username or password.");
  expect_no_failures();
}

TEST_F(AccountCommandsTest, CentreSignInWithoutACentreIsNotSetUp) {
  seed_account("boss", "pw", "centre");
  const auto status = ok("centre_sign_in", {{"username", "boss"}, {"password", "pw"}});
  EXPECT_EQ(status["mode"], "centre");
  // A centre account alone does not finish setup; the stored flag is "0" and the status reports it
  // as false.
  EXPECT_EQ(status["setupDone"], false);
  EXPECT_EQ(status["centre"], nullptr);
  EXPECT_EQ(get("setupDone"), "0");
}

TEST_F(AccountCommandsTest, CreateAccountForwardsTheInput) {
  const json input = {{"userName", "newboss"},
                      {"password", "pw"},
                      {"firstName", "N"},
                      {"lastName", "B"},
                      {"email", "n@b.c"}};
  const auto status = ok("centre_create_account", {{"input", input}});
  EXPECT_EQ(status["mode"], "centre");
  EXPECT_EQ(status["me"]["username"], "newboss");
  // The service must have received one register call whose "i" is the input object, with no field
  // added or lost.
  EXPECT_EQ(variables_of("register"), json::array({{{"i", input}}}));
  expect_no_failures();
}

TEST_F(AccountCommandsTest, ForgotPasswordAnswersNullWhateverTheService) {
  // No account is seeded, yet the answer is a plain null, so the reply does not tell whether the
  // address is known.
  EXPECT_EQ(call("forgot_password", {{"email", "  nobody@example.com "}}).text, "null");
  EXPECT_EQ(variables_of("requestPasswordReset"), json::parse(R"([{"e":"nobody@example.com"}])"));
}

TEST_F(AccountCommandsTest, ReauthRenewsTheTokenAndChecksIn) {
  EXPECT_EQ(error("reauth", {{"password", "pw"}}), "Sign in first.");
  // The refusal comes before any request is sent.
  EXPECT_EQ(fake->control_get("requests"), json::array());

  seed_account("ada", "pw");
  ok("personal_sign_in", {{"username", "ada"}, {"password", "pw"}});
  // Takes the token away after the sign-in, so the later is_signed_in check depends on reauth
  // having obtained a new one.
  hold_token(std::nullopt);
  // All counts are zero because no results were waiting; the exact text also pins the field order.
  EXPECT_EQ(call("reauth", {{"password", "pw"}}).text,
            R"({"resultsSent":0,"theoryMarked":0,"seatsUpdated":0,"packsWithUpdates":0})");
  EXPECT_TRUE(zelto::app::is_signed_in(*app));
  expect_no_failures();
}

TEST_F(AccountCommandsTest, StartOverSendsWaitingResultsFirst) {
  // A set-up centre, or a computer without a mode, has nothing to start over.
  sign_in_centre();
  ok("start_over");
  EXPECT_EQ(get("mode"), "centre");
  set("setupDone", "0");

  insert_finished(3);
  // The working endpoint is kept so that the second attempt can succeed after the unreachable one.
  const auto reachable = get("apiEndpoint").value();
  set("apiEndpoint", "https://127.0.0.1:1/graphql");
  const auto refused = error("start_over");
  // Only the start is compared, as the rest of the message is left open.
  EXPECT_TRUE(refused.starts_with(
      "3 result(s) have not been sent to Zelto yet, and sending failed: Couldn't reach Zelto"))
      << refused;
  // A failed send must leave everything as it was: all 3 results still unsent and the mode
  // unchanged.
  EXPECT_EQ(unsent(), 3);
  EXPECT_EQ(get("mode"), "centre");

  set("apiEndpoint", reachable);
  const auto status = ok("start_over");
  EXPECT_EQ(status["mode"], "none");
  // One check-in in total: neither the call that had nothing to start over nor the failed attempt
  // reached the fake.
  EXPECT_EQ(check_in_requests().size(), 1u);
  EXPECT_EQ(count("Session"), 0);
  EXPECT_FALSE(zelto::app::is_signed_in(*app));
}

TEST_F(AccountCommandsTest, SignOutDropsWaitingResultsUnsent) {
  sign_in_personal();
  set("mode", "personal");
  insert_finished(2);
  const auto status = ok("sign_out");
  EXPECT_EQ(status["mode"], "none");
  EXPECT_EQ(status["me"], nullptr);
  EXPECT_EQ(count("Session"), 0);
  // The two finished sessions are gone although no check-in was made, so they were deleted unsent.
  // The service is still told of the stop, once.
  EXPECT_EQ(check_in_requests(), json::array());
  EXPECT_EQ(variables_of("desktopPersonalStop").size(), 1u);
}

}  // namespace
}  // namespace zelto::testing
