/*
 * Keeps the PIN hash, the wrong-PIN count, the lock-out end and the lock switch as text settings,
 * while whether the admin is in lives only in the App's memory. Setting a PIN and unlocking both
 * hold `admin_pin_lock` from before their first store access to their end, so a new hash and its
 * reset counters never mix with a running unlock. Locking just clears the flag.
 */
#include "commands/admin_lock_commands.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/helpers.h"
#include "db/repo.h"
#include "learner/learner.h"
#include "usage.h"
#include "util/error.h"
#include "util/time.h"

namespace zelto::commands {
namespace {

constexpr std::string_view kHashKey = "adminPinHash";
constexpr std::string_view kFailsKey = "adminPinFails";
constexpr std::string_view kLockedUntilKey = "adminPinLockedUntil";
constexpr std::string_view kLockOnKey = "lockOn";

bool is_pin(std::string_view pin) {
  if (pin.size() != 4) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional sign, then digits only; anything else is no number.
std::optional<std::int64_t> read_count(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is cut off first; without this check "+-5"
    // would then read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: "3x" parses as 3 but stops before the x, so it gives
  // none.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

asio::awaitable<void> set(App& app, std::string_view key, std::string value) {
  co_await repo::set_setting(app.db, std::string(key), std::move(value));
}

}  // namespace

std::string admin_lock_out_text() {
  return fmt::format("Too many wrong PINs. Try again in {} minutes.",
                     learner::kPinLockSeconds / 60);
}

asio::awaitable<void> set_admin_pin(App& app, std::string pin) {
  if (!is_pin(pin)) throw Error(std::string(kPinIsFourDigits));
  auto turn = co_await app.admin_pin_lock.lock();
  auto hash = co_await learner::hash_pin(app, std::move(pin));
  co_await set(app, kHashKey, std::move(hash));
  // Wrong tries and a lock-out gathered under the old PIN do not carry over to the new one.
  co_await set(app, kFailsKey, "0");
  co_await set(app, kLockedUntilKey, "");
  co_await set(app, kLockOnKey, "1");
  app.unlocked = true;
}

asio::awaitable<void> set_lock_on(App& app, bool on) {
  if (on) {
    // Any stored hash, even an empty text, counts as a PIN.
    const auto hash = co_await repo::get_setting(app.db, std::string(kHashKey));
    if (!hash) throw Error(std::string(kSetPinFirst));
  }
  co_await set(app, kLockOnKey, on ? "1" : "0");
}

void lock_app(App& app) { app.unlocked = false; }

asio::awaitable<bool> unlock_app(App& app, std::string pin) {
  // Overlapping unlocks take turns, so each wrong PIN is counted and none runs after a lock-out.
  auto turn = co_await app.admin_pin_lock.lock();
  const auto hash = co_await repo::get_setting(app.db, std::string(kHashKey));
  if (!hash) {
    app.unlocked = true;
    co_return true;
  }
  const auto now = app.clock.now();
  const auto locked_until = co_await repo::get_setting(app.db, std::string(kLockedUntilKey));
  if (locked_until) {
    const auto until = util::parse_rfc3339(*locked_until);
    // Thrown before the PIN is looked at, so even the right PIN is refused during a lock-out and
    // the count stays as it is.
    if (until && *until > now) throw Error(admin_lock_out_text());
  }
  if (co_await learner::verify_pin(app, std::move(pin), *hash)) {
    co_await set(app, kFailsKey, "0");
    co_await set(app, kLockedUntilKey, "");
    app.unlocked = true;
    co_return true;
  }
  const auto stored = co_await repo::get_setting(app.db, std::string(kFailsKey));
  const std::int64_t before = stored ? read_count(*stored).value_or(0) : 0;
  // Past the limit is all the same, so a huge stored count cannot overflow.
  const std::int64_t fails = before >= learner::kMaxPinFails ? learner::kMaxPinFails : before + 1;
  // With a limit of 5, a stored 3 becomes 4 and answers false; a stored 4 reaches 5 and goes on to
  // the lock-out below.
  if (fails < learner::kMaxPinFails) {
    co_await set(app, kFailsKey, std::to_string(fails));
    co_return false;
  }
  const auto end = app::add_duration(now, std::chrono::seconds(learner::kPinLockSeconds));
  // The count restarts with the lock-out, so a full set of tries is open once it ends.
  co_await set(app, kFailsKey, "0");
  co_await set(app, kLockedUntilKey, util::offset_time(end));
  try {
    co_await usage::log_event(app.db, std::string(usage::kAdminPinLocked), std::nullopt,
                              std::nullopt, app.clock);
  } catch (const std::exception&) {
    // The usage log is a side record; the lock-out stands without it.
  }
  throw Error(admin_lock_out_text());
}

}  // namespace zelto::commands
