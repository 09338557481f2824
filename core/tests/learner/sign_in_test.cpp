// Seat sign-in on a whole opened core: the lock-out counted in the store, one computer per seat,
// tokens in the live map and the usage events, plus the refusal bodies and device labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "db/store_fixture.h"
#include "learner/learner.h"
#include "state.h"
#include "usage.h"
#include "util/time.h"

namespace zelto::learner {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPin = "4821";
// These texts go to sign_in_seat as they are, without a device label being worked out. The address
// passed beside them is the same in every attempt, so the text alone tells the two computers
// apart.
constexpr const char* kMachineA = "Android phone at 192.168.1.23";
constexpr const char* kMachineB = "Windows computer at 192.168.1.40";

// Hashing is slow under the sanitizers: one hash serves every test.
const std::string& stored_hash() {
  // A static local is initialised on the first call and kept for the rest of the process.
  static const std::string hash = hash_pin_blocking(kPin, util::os_random());
  return hash;
}

// The helpers wrap sign_in_seat for the two expected outcomes, while seat() and events() read back
// what was stored. Tests can so compare the answer a learner gets with the state left behind.
class SignInTest : public testing::AppTest {
 protected:
  // The seats must be stored before a PIN can be set on one. Only seat-7 gets a hash; seat-8 stays
  // without one for the NO_PIN refusal.
  void SetUp() override {
    repo::SeatRow seat;
    seat.id = "seat-7";
    seat.number = 7;
    seat.username = "ada.obi";
    seat.full_name = "Ada Obi";
    seat.student_id = "st-7";
    repo::SeatRow empty;
    empty.id = "seat-8";
    empty.number = 8;
    empty.username = "no.pin";
    run(repo::mirror_seats(app->db, {seat, empty}, clock));
    ASSERT_TRUE(run(repo::set_seat_pin(app->db, "seat-7", stored_hash(), clock)));
  }

  SignInOutcome attempt(std::string pin, std::string machine = kMachineA, bool force = false,
                        std::string username = "ada.obi") {
    SignInReq req{std::move(username), std::move(pin), force};
    return run(sign_in_seat(*app, std::move(machine), "10.0.0.5", std::move(req)));
  }
  // An unexpected sign-in is recorded as a failure and an empty error is returned, so the test
  // goes on and its comparisons fail too instead of reading the wrong alternative.
  SignInError refused(std::string pin, std::string machine = kMachineA, bool force = false,
                      std::string username = "ada.obi") {
    auto outcome = attempt(std::move(pin), std::move(machine), force, std::move(username));
    if (auto* error = std::get_if<SignInError>(&outcome)) return *error;
    ADD_FAILURE() << "signed in";
    return {};
  }
  // Uses the right PIN, and reports the refusal's message if there is one.
  SignedIn signed_in(std::string machine = kMachineA, bool force = false) {
    auto outcome = attempt(kPin, std::move(machine), force);
    if (auto* done = std::get_if<SignedIn>(&outcome)) return *done;
    ADD_FAILURE() << "refused: " << std::get<SignInError>(outcome).message;
    return {};
  }
  // Reads the row again at each call, so a check after an attempt sees what was really written.
  repo::SeatRow seat() { return *run(repo::get_seat(app->db, "seat-7")); }
  // Turns each usage event into "kind seat data", with "-" for a null, so that whole lists can be
  // compared as text.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& row : run(usage::unacked(app->db, 100))) {
      out.push_back(row.kind + " " + row.seat_id.value_or("-") + " " + row.data.value_or("-"));
    }
    return out;
  }
};

TEST_F(SignInTest, RightPinIssuesATokenAndRecordsTheSignIn) {
  const auto done = signed_in();
  // 36 characters with a "4" at index 14 is the form of a random UUID: eight digits, a dash, four
  // digits and another dash come before the version digit.
  EXPECT_EQ(done.token.size(), 36u);
  EXPECT_EQ(done.token[14], '4');
  EXPECT_TRUE(done.seat.pin_set);
  EXPECT_EQ(done.seat.pin_locked_until, std::nullopt);
  EXPECT_EQ(done.seat.practices, 0);
  EXPECT_EQ(done.seat.owner->username, "ada.obi");

  auto live = state::find_sign_in(app->live, done.token);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->seat_id, "seat-7");
  EXPECT_EQ(live->username, "ada.obi");
  EXPECT_EQ(live->full_name, "Ada Obi");
  EXPECT_EQ(live->machine, kMachineA);
  // The test clock stands still unless advanced, so the times are equal to the tick.
  EXPECT_EQ(live->since, clock.now());
  EXPECT_EQ(events(),
            std::vector<std::string>{
                R"(sign_in seat-7 {"forced":false,"machine":"Android phone at 192.168.1.23"})"});
}

TEST_F(SignInTest, UsernameIsTrimmedAndLowerCased) {
  // The username starts with a no-break space as well as a plain one, and ends with a tab.
  // Trimming must know Unicode spaces, not just the ASCII ones.
  EXPECT_TRUE(
      std::holds_alternative<SignedIn>(attempt(kPin, kMachineA, false, " \u00a0ADA.Obi\t")));
}

TEST_F(SignInTest, RefusalsThatWriteNothing) {
  struct Case {
    const char* username;
    const char* code;
  };
  // The right PIN is sent each time, so the username alone decides the refusal. A username of
  // spaces is empty once trimmed, and is an unknown one like any other.
  for (const auto& c : std::vector<Case>{
           {"nobody", "NO_SEAT"}, {"", "NO_SEAT"}, {"   ", "NO_SEAT"}, {"no.pin", "NO_PIN"}}) {
    const auto error = refused(kPin, kMachineA, false, c.username);
    EXPECT_EQ(error.code, c.code) << c.username;
    // No PIN was compared, so no number of tries may be shown.
    EXPECT_EQ(error.tries_left, std::nullopt);
  }
  EXPECT_EQ(refused(kPin, kMachineA, false, "nobody").message,
            "This username has no seat at this centre. Check the spelling, or ask your centre.");
  EXPECT_EQ(refused(kPin, kMachineA, false, "no.pin").message,
            "This seat has no PIN on this computer yet. Ask your centre to reset your PIN and "
            "print a new slip.");
  EXPECT_TRUE(events().empty());
}

TEST_F(SignInTest, FifthWrongPinLocksForFiveMinutesWithoutComparingPins) {
  struct Step {
    const char* pin;
    const char* code;
    const char* message;
    std::optional<std::int64_t> tries_left;
    std::int64_t stored_fails;
  };
  // Anything but the exact PIN counts, including an empty one, "482", which is the start of the
  // right PIN, and "48210", which begins with all of it. The fifth failure stores 0, not 5: the
  // lock end takes over from the count, so the seat has all its tries again when the lock is over.
  const std::vector<Step> steps = {
      {"0000", "WRONG_PIN", "Wrong PIN. 4 tries left.", 4, 1},
      {"", "WRONG_PIN", "Wrong PIN. 3 tries left.", 3, 2},
      {"abcd", "WRONG_PIN", "Wrong PIN. 2 tries left.", 2, 3},
      {"482", "WRONG_PIN", "Wrong PIN. 1 try left.", 1, 4},
      {"48210", "LOCKED", "Too many wrong PINs. Try again in 5 minutes.", std::nullopt, 0},
  };
  for (const auto& step : steps) {
    const auto error = refused(step.pin);
    EXPECT_EQ(error.code, step.code) << step.pin;
    EXPECT_EQ(error.message, step.message) << step.pin;
    EXPECT_EQ(error.tries_left, step.tries_left) << step.pin;
    EXPECT_EQ(seat().pin_fails, step.stored_fails) << step.pin;
  }
  // The clock has not moved since the fifth attempt, so this is exactly the stored end.
  const auto lock_end = util::offset_time(clock.now() + 300s);
  EXPECT_EQ(seat().pin_locked_until, lock_end);
  EXPECT_EQ(events(), std::vector<std::string>{"pin_locked seat-7 -"});

  // During the lock neither the right PIN nor a wrong one is compared or counted.
  clock.advance(299s);
  // One second of the lock is left. The right PIN comes first, and both get the same answer, so a
  // reply during the lock does not tell whether a PIN was right.
  for (const char* pin : {kPin, "9999"}) {
    const auto error = refused(pin);
    EXPECT_EQ(error.code, "LOCKED");
    EXPECT_EQ(error.message, "Too many wrong PINs. Try again in a few minutes.");
    EXPECT_EQ(error.locked_until, lock_end);
    EXPECT_EQ(seat().pin_fails, 0);
  }

  // Once it has passed, counting starts again; a right PIN clears the stored lock end.
  clock.advance(1s);
  // Exactly 300 seconds have passed, so the end itself is no longer locked. This wrong PIN is the
  // first of a new count, hence four tries left.
  EXPECT_EQ(refused("9999").tries_left, 4);
  EXPECT_EQ(seat().pin_locked_until, std::nullopt);
  // The count stood at 1 after the wrong PIN, and a sign-in sets it back to 0.
  signed_in();
  EXPECT_EQ(seat().pin_fails, 0);
}

// Wrong PINs sent at once, each on its own task, once all read the same count and none locked.
TEST_F(SignInTest, OverlappingWrongPinsAreAllCountedAndLockTheSeat) {
  constexpr int kAttempts = 20;
  std::mutex mutex;
  std::vector<SignInError> errors;
  for (int i = 0; i < kAttempts; ++i) {
    // The lambda object is gone at the end of each round while its coroutine may still be running,
    // so it captures nothing. Its parameters live in the coroutine itself, and they refer to
    // objects that outlast the loop.
    auto attempt = [](App& core, std::mutex& guard,
                      std::vector<SignInError>& out) -> boost::asio::awaitable<void> {
      SignInReq req{"ada.obi", "0000", false};
      auto outcome = co_await sign_in_seat(core, kMachineA, "192.168.1.23", std::move(req));
      // The lock is taken after the await, so it is never held while the task is suspended.
      std::lock_guard lock(guard);
      // Throws if the attempt signed in. That result would then be missing and the wait below
      // would not reach its number.
      out.push_back(std::get<SignInError>(outcome));
    };
    runtime.spawn(attempt(*app, mutex, errors));
  }
  // The tasks were started without waiting for them, and may still be adding results, so the size
  // is read under the same mutex.
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(mutex);
    return errors.size() == kAttempts;
  }));
  // The attempts may finish in any order, so the results are sorted or counted, not compared one
  // by one.
  std::vector<std::int64_t> tries;
  int just_locked = 0;
  int still_locked = 0;
  for (const auto& error : errors) {
    if (error.tries_left) tries.push_back(*error.tries_left);
    if (error.message == "Too many wrong PINs. Try again in 5 minutes.") ++just_locked;
    if (error.message == "Too many wrong PINs. Try again in a few minutes.") ++still_locked;
  }
  std::sort(tries.begin(), tries.end());
  // Each number must appear exactly once. Two attempts that read the same count would both report
  // the same tries left, for example 4 and 4.
  EXPECT_EQ(tries, (std::vector<std::int64_t>{1, 2, 3, 4}));
  // Only the attempt that reaches five may set the lock. The other 20 - 5 = 15 find it in place
  // and get the other message.
  EXPECT_EQ(just_locked, 1);
  EXPECT_EQ(still_locked, kAttempts - 5);
  EXPECT_EQ(seat().pin_locked_until, util::offset_time(clock.now() + 300s));
}

// Also when the stored lock end is all there is to clear.
TEST_F(SignInTest, UnreadableLockEndIsNoLock) {
  // With a count of 2 the row needs clearing anyway. With 0 the unreadable text is the only thing
  // left to clear, so a check of the count alone would leave it there.
  for (const int fails : {2, 0}) {
    exec("UPDATE Seat SET pinLockedUntil = 'soon', pinFails = " + std::to_string(fails) +
         " WHERE id = 'seat-7'");
    EXPECT_EQ(signed_in().seat.pin_locked_until, std::nullopt) << fails;
    EXPECT_EQ(seat().pin_locked_until, std::nullopt) << fails;
    EXPECT_EQ(seat().pin_fails, 0) << fails;
  }
}

TEST_F(SignInTest, OneComputerPerSeatUnlessForced) {
  const auto first = signed_in(kMachineA);
  clock.advance(90s);

  const auto error = refused(kPin, kMachineB);
  EXPECT_EQ(error.code, "ACTIVE_ELSEWHERE");
  EXPECT_EQ(error.message, "Ada Obi is already practising on another computer.");
  EXPECT_EQ(error.active_machine, kMachineA);
  // Names the start of the sign-in that holds the seat, 90 seconds ago, not the time of the
  // refusal.
  EXPECT_EQ(error.active_since, util::offset_time(clock.now() - 90s));
  // The refusal must not end the sign-in it reports.
  EXPECT_TRUE(state::find_sign_in(app->live, first.token));

  const auto forced = signed_in(kMachineB, true);
  EXPECT_FALSE(state::find_sign_in(app->live, first.token));
  EXPECT_TRUE(state::find_sign_in(app->live, forced.token));

  // The same machine text replaces its own sign-in without force.
  const auto again = signed_in(kMachineB);
  EXPECT_FALSE(state::find_sign_in(app->live, forced.token));
  EXPECT_TRUE(state::find_sign_in(app->live, again.token));
  // Each new sign-in removed the one before it, so the seat never holds two tokens.
  EXPECT_EQ(state::all_sign_ins(app->live).size(), 1u);
  // Three sign-ins, three events. The refused attempt wrote none, and neither did the tokens that
  // were replaced.
  EXPECT_EQ(events().size(), 3u);
  EXPECT_EQ(events()[1],
            R"(sign_in seat-7 {"forced":true,"machine":"Windows computer at 192.168.1.40"})");
}

TEST_F(SignInTest, SignOutEndsOnlyAKnownTokenAndRecordsIt) {
  // Without a token, or with one that is not in the live map, there is no seat to record, so
  // nothing is written.
  run(sign_out_token(*app, std::nullopt));
  run(sign_out_token(*app, std::string("not-a-token")));
  EXPECT_TRUE(events().empty());

  const auto done = signed_in();
  run(sign_out_token(*app, done.token));
  EXPECT_FALSE(state::find_sign_in(app->live, done.token));
  // The seat comes from the live entry, so it must be read before that entry is gone. The event
  // has no data.
  EXPECT_EQ(events().back(), "sign_out seat-7 -");
}

TEST_F(SignInTest, HashPinOnThePoolVerifies) {
  // A PIN is text: "0042" must keep its leading zeros.
  const auto hash = run(hash_pin(*app, "0042"));
  EXPECT_TRUE(run(verify_pin(*app, "0042", hash)));
  // An empty stored hash is a plain refusal, not an exception.
  EXPECT_FALSE(run(verify_pin(*app, "0042", "")));
}

TEST(SignInError, BodyKeysAscendAndStatusFollowsTheCode) {
  // One text fills both "error" and "message". The optional members stay out of the body until
  // they are set, so each code shows only those that belong to it.
  auto wrong = sign_in_error("WRONG_PIN", "Wrong PIN. 1 try left.");
  wrong.tries_left = 1;
  EXPECT_EQ(
      json::dump(sign_in_error_json(wrong)),
      R"({"code":"WRONG_PIN","error":"Wrong PIN. 1 try left.","message":"Wrong PIN. 1 try left.","triesLeft":1})");
  auto busy = sign_in_error("ACTIVE_ELSEWHERE", "m");
  busy.active_machine = "Mac at 10.0.0.2";
  busy.active_since = "2027-01-15T08:00:00+00:00";
  EXPECT_EQ(
      json::dump(sign_in_error_json(busy)),
      R"({"activeMachine":"Mac at 10.0.0.2","activeSince":"2027-01-15T08:00:00+00:00","code":"ACTIVE_ELSEWHERE","error":"m","message":"m"})");
  struct Case {
    const char* code;
    std::uint16_t status;
  };
  // An unknown code falls back to 401.
  for (const auto& c : std::vector<Case>{{"NO_SEAT", 403},
                                         {"NO_PIN", 401},
                                         {"LOCKED", 423},
                                         {"WRONG_PIN", 401},
                                         {"ACTIVE_ELSEWHERE", 409},
                                         {"ANYTHING", 401}}) {
    EXPECT_EQ(sign_in_error_status(c.code), c.status) << c.code;
  }
}

TEST(DeviceLabel, FirstMatchingWordWins) {
  struct Case {
    std::optional<std::string_view> agent;
    const char* label;
  };
  // The order of the words decides. iPhone and iPad agents also contain "Mac OS X", so those words
  // are tried before Mac, and an agent naming both Windows and Android is an Android phone. Letter
  // case counts, so "android" matches nothing. A tab is accepted, but a byte outside ASCII or a
  // zero byte makes the whole agent unusable, even after "Windows". The length of 8 keeps that
  // zero byte in the view.
  const std::vector<Case> cases = {
      {"Mozilla/5.0 (Linux; Android 13; SM-A145F)", "Android phone"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone/iPad"},
      {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X)", "iPhone/iPad"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)\tAndroid-free", "Android phone"},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows computer"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1)", "Mac"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "Computer"},
      {"android", "Computer"},
      {"Windows \xc3\xa9", "Computer"},
      {std::string_view("Windows\0", 8), "Computer"},
      {std::nullopt, "Computer"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_label(c.agent), c.label) << c.agent.value_or("-");
  EXPECT_EQ(machine_text("Mac", "10.0.0.2"), "Mac at 10.0.0.2");
}

}  // namespace
}  // namespace zelto::learner
