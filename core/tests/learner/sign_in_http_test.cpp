// Sign-in and sign-out through the learner server: statuses and exact bodies of every refusal,
// the reply of a sign-in, the token's use by the guards, and the centre guard.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "learner/server_fixture.h"
#include "util/time.h"

namespace zelto::learner {
namespace {

using namespace std::chrono_literals;
using testing::json_of;
using testing::keys_of;
using testing::kSeatPin;
using testing::LearnerServerTest;

constexpr const char* kAndroid = "Mozilla/5.0 (Linux; Android 13; SM-A145F)";
constexpr const char* kWindows = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";

// Each test starts with a running server, a centre that is set up and two seats sharing one PIN.
// The fixture's own sign_in expects status 200, so tests of refusals go through attempt, which
// hands back the raw reply.
class SignInHttpTest : public LearnerServerTest {
 protected:
  testing::HttpReply attempt(const std::string& username, const std::string& pin,
                             const char* agent = kAndroid, bool force = false) {
    // The JSON library escapes the values here, so a username or PIN may hold any text. "force" is
    // left out unless asked for, which also shows that its absence means no takeover.
    nlohmann::json body = {{"username", username}, {"pin", pin}};
    if (force) body["force"] = true;
    return post("/api/sign-in", body.dump(), std::nullopt, std::string(agent));
  }
};

TEST_F(SignInHttpTest, RefusalsCarryTheirStatusAndExactBody) {
  // The clock is not advanced in this test, so the lock set by the fifth wrong PIN and the refusal
  // after it carry the same end, 300 seconds from now.
  const auto lock_end = util::offset_time(clock.now() + 300s);
  struct Step {
    const char* username;
    const char* pin;
    const char* agent;
    long status;
    std::string body;
  };
  // The rows depend on their order, as each wrong PIN adds to the count stored for the seat. The
  // unknown username counts against no one, then "0000", "1", the empty PIN and "abcd" leave 4, 3,
  // 2 and 1 tries, and "9999" locks. The last row sends the right PIN and is still refused, with
  // the other wording for a lock that already stands.
  const std::vector<Step> steps = {
      {"nobody", kSeatPin, kAndroid, 403,
       R"({"code":"NO_SEAT","error":"This username has no seat at this centre. Check the spelling, or ask your centre.","message":"This username has no seat at this centre. Check the spelling, or ask your centre."})"},
      {"ada.obi", "0000", kAndroid, 401,
       R"({"code":"WRONG_PIN","error":"Wrong PIN. 4 tries left.","message":"Wrong PIN. 4 tries left.","triesLeft":4})"},
      {"ada.obi", "1", kAndroid, 401,
       R"({"code":"WRONG_PIN","error":"Wrong PIN. 3 tries left.","message":"Wrong PIN. 3 tries left.","triesLeft":3})"},
      {"ada.obi", "", kAndroid, 401,
       R"({"code":"WRONG_PIN","error":"Wrong PIN. 2 tries left.","message":"Wrong PIN. 2 tries left.","triesLeft":2})"},
      {"ada.obi", "abcd", kAndroid, 401,
       R"({"code":"WRONG_PIN","error":"Wrong PIN. 1 try left.","message":"Wrong PIN. 1 try left.","triesLeft":1})"},
      {"ada.obi", "9999", kAndroid, 423,
       R"({"code":"LOCKED","error":"Too many wrong PINs. Try again in 5 minutes.","lockedUntil":")" +
           lock_end + R"(","message":"Too many wrong PINs. Try again in 5 minutes."})"},
      {"ada.obi", kSeatPin, kAndroid, 423,
       R"({"code":"LOCKED","error":"Too many wrong PINs. Try again in a few minutes.","lockedUntil":")" +
           lock_end + R"(","message":"Too many wrong PINs. Try again in a few minutes."})"},
  };
  for (const auto& step : steps) {
    const auto reply = attempt(step.username, step.pin, step.agent);
    EXPECT_EQ(reply.status, step.status) << step.pin;
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.body, step.body) << step.pin;
  }

  // Setup gave both seats a PIN and seat-7 is locked by now, so the other seat loses its hash
  // directly in the store.
  exec("UPDATE Seat SET pinHash = NULL WHERE id = 'seat-9'");
  const auto no_pin = attempt("bola.ade", kSeatPin);
  EXPECT_EQ(no_pin.status, 401);
  EXPECT_EQ(json_of(no_pin)["code"], "NO_PIN");
}

TEST_F(SignInHttpTest, SignInReplyAndTheTokenItIssues) {
  // Spaces around the username and its letter case must not matter: this is still "ada.obi".
  const auto reply = attempt("  Ada.OBI ", kSeatPin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The order of the members is part of the reply, so the keys are read with a parser that keeps
  // it.
  EXPECT_EQ(keys_of(reply.body), (std::vector<std::string>{"token", "seat", "centreName"}));
  const auto body = json_of(reply);
  const std::string token = body["token"];
  EXPECT_EQ(body["centreName"], "Bright Future CBT");
  // The comparison starts at the seat because the token before it is different in each run. From
  // there on the text must match to the last brace, including the members that are null.
  EXPECT_EQ(
      reply.body.substr(reply.body.find(R"("seat":)")),
      R"("seat":{"id":"seat-7","number":7,"owner":{"fullName":"Ada Obi","username":"ada.obi",)"
      R"("className":null,"assignedAt":"","assignedBy":"","studentId":"st-seat-7"},)"
      R"("leftAt":null,"lastPracticeAt":null,"practices":0,"spellingRequest":null,)"
      R"("pinSet":true,"pinLockedUntil":null},"centreName":"Bright Future CBT"})");

  // The token must also be in the live map, where the machine text joins the label taken from the
  // agent with the client's address.
  auto live = state::find_sign_in(app.live, token);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->machine, "Android phone at 127.0.0.1");

  // The same request is sent before and after signing out. At first the guard lets the token
  // through and the answer is null, afterwards the token alone is the reason for the 401.
  EXPECT_EQ(get("/api/session", token).body, "null");
  EXPECT_EQ(post("/api/sign-out", std::nullopt, token).body, R"({"ok":true})");
  const auto after = get("/api/session", token);
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(after.body,
            R"({"code":"SIGNED_OUT","error":"Your sign-in has ended. Sign in again."})");
}

TEST_F(SignInHttpTest, AnotherComputerIsRefusedUntilItTakesOver) {
  const auto first = sign_in("ada.obi", kAndroid);
  clock.advance(60s);

  const auto busy = attempt("ada.obi", kSeatPin, kWindows);
  EXPECT_EQ(busy.status, 409);
  // activeSince has to be the time of the first sign-in, not of this attempt. The minute added to
  // the clock keeps the two apart.
  EXPECT_EQ(
      busy.body,
      R"({"activeMachine":"Android phone at 127.0.0.1","activeSince":")" +
          util::offset_time(clock.now() - 60s) +
          R"(","code":"ACTIVE_ELSEWHERE","error":"Ada Obi is already practising on another computer.","message":"Ada Obi is already practising on another computer."})");
  // A refused attempt must leave the first computer signed in.
  EXPECT_EQ(get("/api/session", first).status, 200);

  // With force the seat changes hands: the old token stops working at once and only the new one
  // gets through.
  const auto taken = attempt("ada.obi", kSeatPin, kWindows, true);
  ASSERT_EQ(taken.status, 200);
  EXPECT_EQ(get("/api/session", first).status, 401);
  EXPECT_EQ(get("/api/session", json_of(taken)["token"].get<std::string>()).status, 200);
}

TEST_F(SignInHttpTest, NotACentreRefusesSignInButSignOutStillAnswers) {
  // Turning this one setting off is enough to close sign-in, even for the right PIN.
  set_setting("setupDone", "0");
  const auto refused = attempt("ada.obi", kSeatPin);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            R"({"code":"NOT_A_CENTRE","error":"This computer is not running a CBT centre."})");
  EXPECT_EQ(run(repo::get_seat(app.db, "seat-7"))->pin_fails, 0);

  // Signing out succeeds with no token and with an unknown one, so a client can always finish it,
  // whatever became of its token or of the centre.
  for (const auto& token : std::vector<std::optional<std::string>>{std::nullopt, "unknown"}) {
    const auto out = post("/api/sign-out", std::nullopt, token);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, R"({"ok":true})");
  }
}

TEST_F(SignInHttpTest, MalformedBodiesAreRefusedBeforeAnyStep) {
  struct Case {
    std::string body;
    long status;
  };
  // Text that is not JSON gets 400. JSON of the wrong shape gets 422: a missing PIN, a PIN sent as
  // a number, and a PIN given twice, which is refused instead of picking one of the two.
  for (const auto& c : std::vector<Case>{{"{", 400},
                                         {R"({"username":"ada.obi"})", 422},
                                         {R"({"username":"ada.obi","pin":4821})", 422},
                                         {R"({"username":"ada.obi","pin":"1","pin":"2"})", 422}}) {
    EXPECT_EQ(post("/api/sign-in", c.body).status, c.status) << c.body;
  }
  // The last body holds two wrong PINs. Had either been compared, the count would now be 1.
  EXPECT_EQ(run(repo::get_seat(app.db, "seat-7"))->pin_fails, 0);
}

}  // namespace
}  // namespace zelto::learner
