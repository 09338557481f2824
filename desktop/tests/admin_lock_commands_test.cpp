/*
 * Checks the admin PIN and the app lock through the stored settings, the in-memory `unlocked` flag
 * and the recorded usage events. Setting a PIN turns the lock on, wrong PINs raise a stored
 * counter, and the fifth one starts a timed lock-out. Time comes from a test clock that is moved
 * by hand, so the five minutes are tested without waiting.
 */
#include "commands/admin_lock_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <mutex>
#include <vector>

#include "commands_fixture.h"
#include "db/store_fixture.h"
#include "usage.h"
#include "util/time.h"

namespace zelto::commands::testing {
namespace {

class AdminLockTest : public CommandsTest {
 protected:
  std::int64_t locked_events() {
    std::int64_t n = 0;
    for (const auto& e : events()) n += e.kind == usage::kAdminPinLocked ? 1 : 0;
    return n;
  }
};

TEST_F(AdminLockTest, PinRule) {
  // Covers a letter, too few and too many digits, four characters that are not ASCII digits, and
  // no input at all.
  for (const std::string pin : {"12a4", "123", "12345", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", ""}) {
    EXPECT_EQ(error_of(set_admin_pin(app, pin)), "The PIN is 4 digits.") << pin;
  }
  // A refused PIN must write nothing, neither the hash nor the lock setting.
  EXPECT_EQ(get("adminPinHash"), std::nullopt);
  EXPECT_EQ(get("lockOn"), std::nullopt);
}

TEST_F(AdminLockTest, WithoutAPin) {
  EXPECT_EQ(error_of(set_lock_on(app, true)), "Set a PIN first.");
  // Turning the lock off needs no PIN, and while none is set any text unlocks.
  run(set_lock_on(app, false));
  EXPECT_EQ(get("lockOn"), "0");
  EXPECT_EQ(text(unlock_app(app, "anything")), "true");
  EXPECT_TRUE(app.unlocked);
}

TEST_F(AdminLockTest, SetLockUnlockAndTheLockOut) {
  set("adminPinFails", "3");
  // A new PIN starts afresh: the 3 earlier failures and any lock-out time are cleared, and the app
  // stays unlocked until lock_app.
  run(set_admin_pin(app, "2580"));
  EXPECT_EQ(get("lockOn"), "1");
  EXPECT_EQ(get("adminPinFails"), "0");
  EXPECT_EQ(get("adminPinLockedUntil"), "");
  // Only the algorithm and its cost settings are compared, since the salt and digest behind them
  // vary.
  EXPECT_TRUE(get("adminPinHash")->starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_TRUE(app.unlocked);

  lock_app(app);
  EXPECT_FALSE(app.unlocked);
  run(set_lock_on(app, true));

  set("adminPinFails", "not a number");
  // An unreadable counter counts as zero, so the first wrong PIN stores 1 and the fourth stores 4.
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(text(unlock_app(app, "0000")), "false");
    EXPECT_EQ(get("adminPinFails"), std::to_string(n));
  }
  const std::string lock_out = "Too many wrong PINs. Try again in 5 minutes.";
  // The fifth wrong PIN sets the end time, 300 seconds ahead, and returns the counter to 0, so a
  // full set of tries is available after the wait.
  EXPECT_EQ(error_of(unlock_app(app, "0000")), lock_out);
  EXPECT_EQ(get("adminPinFails"), "0");
  EXPECT_EQ(get("adminPinLockedUntil"), util::offset_time(clock.now() + std::chrono::seconds(300)));
  EXPECT_EQ(locked_events(), 1);
  EXPECT_FALSE(app.unlocked);

  advance(std::chrono::seconds(299));
  // At 299 seconds even the right PIN is refused; two more make 301, past the limit, and it is
  // accepted.
  EXPECT_EQ(error_of(unlock_app(app, "2580")), lock_out);
  advance(std::chrono::seconds(2));
  EXPECT_EQ(text(unlock_app(app, "2580")), "true");
  EXPECT_EQ(get("adminPinLockedUntil"), "");
  EXPECT_EQ(get("adminPinFails"), "0");
  EXPECT_TRUE(app.unlocked);
}

// Unlocks sent at once once all read the same count: each wrong PIN must count, and none may be
// checked after the lock-out.
TEST_F(AdminLockTest, OverlappingWrongUnlocksAreAllCounted) {
  run(set_admin_pin(app, "2580"));
  lock_app(app);
  constexpr int kAttempts = 12;
  std::mutex mutex;
  std::vector<std::string> outcomes;
  for (int i = 0; i < kAttempts; ++i) {
    // The lambda captures nothing and takes references as parameters, because the closure dies
    // with each loop turn while its coroutine may still be running. Captures would dangle.
    auto attempt = [](App& core, std::mutex& guard,
                      std::vector<std::string>& out) -> asio::awaitable<void> {
      std::string outcome;
      try {
        // Runs before the guard is taken, so the mutex is never held across a suspension.
        outcome = (co_await unlock_app(core, "0000")) ? "true" : "false";
      } catch (const std::exception& e) {
        outcome = e.what();
      }
      std::lock_guard lock(guard);
      out.push_back(std::move(outcome));
    };
    asio::co_spawn(runtime.executor(), attempt(app, mutex, outcomes), asio::detached);
  }
  // Must pass before the test goes on: the tasks refer to locals of this function, and the
  // counting below reads `outcomes` without the lock.
  ASSERT_TRUE(zelto::testing::wait_for([&] {
    std::lock_guard lock(mutex);
    return outcomes.size() == kAttempts;
  }));
  const auto count = [&](const std::string& what) {
    return std::count(outcomes.begin(), outcomes.end(), what);
  };
  // Of 12 attempts, 4 are plain failures, the fifth starts the lock-out and the other 7 are
  // refused by it. That makes 8 lock-out messages but a single event.
  EXPECT_EQ(count("false"), 4);
  EXPECT_EQ(count("Too many wrong PINs. Try again in 5 minutes."), kAttempts - 4);
  EXPECT_EQ(locked_events(), 1);
  EXPECT_FALSE(app.unlocked);
}

}  // namespace
}  // namespace zelto::commands::testing
