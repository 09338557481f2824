// Seat sign-in and sign-out after the centre guard, and the texts and statuses of refusals.

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "db/repo.h"
#include "learner/learner.h"
#include "state.h"
#include "usage.h"
#include "util/async_semaphore.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"
#include "util/uuid.h"

namespace zelto::learner {

namespace {

// Also the answer when the seat is removed or its username changes while the sign-in waits for its
// turn.
constexpr std::string_view kNoSeatText =
    "This username has no seat at this centre. Check the spelling, or ask your centre.";
constexpr std::string_view kNoPinText =
    "This seat has no PIN on this computer yet. Ask your centre to reset your PIN and print a new "
    "slip.";
// The refusal met during a running lock. It gives no exact figure because part of the lock has
// already passed; the reply's locked_until carries the end.
constexpr std::string_view kStillLockedText = "Too many wrong PINs. Try again in a few minutes.";

// Whole minutes by integer division: a lock of 300 seconds reads as 5, and one of 330 would read
// as 5 too.
std::string just_locked_text() {
  return fmt::format("Too many wrong PINs. Try again in {} minutes.", kPinLockSeconds / 60);
}

// The ending completes "tr": 1 gives "1 try left", while 2 or 0 give "2 tries left" and "0 tries
// left".
std::string wrong_pin_text(std::int64_t tries_left) {
  return fmt::format("Wrong PIN. {} tr{} left.", tries_left, tries_left == 1 ? "y" : "ies");
}

// How many sign-ins read their seat at once. A class signing in at once sent a thousand seat
// reads to the blocking pool in the same millisecond: its threads fought over the read
// connections, took the request workers' cores, and every other read waited behind them for
// about a tenth of a second. A few at a time cost the wave nothing: its hashes take far longer.
constexpr std::size_t kSeatReadsAtOnce = 4;

util::AsyncSemaphore& seat_reads() {
  static util::AsyncSemaphore reading(kSeatReadsAtOnce);
  return reading;
}

// Runs `read` when fewer than kSeatReadsAtOnce sign-ins are reading, in the order they came.
template <class T>
asio::awaitable<T> in_turn(asio::awaitable<T> read) {
  auto permit = co_await seat_reads().acquire();
  co_return co_await std::move(read);
}

// A side record: its failure never changes the sign-in's reply.
asio::awaitable<void> record(App& app, std::string_view kind, std::string seat_id,
                             std::optional<std::string> data) {
  // The await sits inside the try, so a failure while the event is being written is caught here as
  // well and ends as a warning. `kind` is a view, so its text must outlive the whole await.
  try {
    co_await usage::log_event(app.db, std::string(kind), std::move(seat_id), std::move(data),
                              app.clock);
  } catch (const std::exception& e) {
    log::warn(log::target::kServer, "usage event {} not recorded: {}", kind, e.what());
  }
}

// Counts one failure on top of the row it is given, so the caller must hold the seat's sign-in
// lock and pass a row read under it. Were the limit 5, a seat with 3 failures would store 4 and
// answer "1 try left"; with 4 it would lock.
asio::awaitable<SignInError> wrong_pin(App& app, const repo::SeatRow& seat) {
  const std::int64_t fails = seat.pin_fails + 1;
  if (fails < kMaxPinFails) {
    co_await repo::save_pin_fails(app.db, seat.id, fails, std::nullopt);
    auto refusal = sign_in_error(std::string(kWrongPin), wrong_pin_text(kMaxPinFails - fails));
    refusal.tries_left = kMaxPinFails - fails;
    co_return refusal;
  }
  auto lock_end = util::offset_time(app.clock.now() + std::chrono::seconds(kPinLockSeconds));
  // The count goes back to 0 as the lock is stored, so once the lock has run out the seat has its
  // full number of tries again.
  co_await repo::save_pin_fails(app.db, seat.id, 0, lock_end);
  co_await record(app, usage::kPinLocked, seat.id, std::nullopt);
  auto refusal = sign_in_error(std::string(kLocked), just_locked_text());
  refusal.locked_until = std::move(lock_end);
  co_return refusal;
}

}  // namespace

// Leaves the four optional details empty; callers fill in those that fit their refusal, and the
// JSON body leaves out the rest.
SignInError sign_in_error(std::string code, std::string message) {
  return SignInError{std::move(code), std::move(message), {}, {}, {}, {}};
}

std::uint16_t sign_in_error_status(std::string_view code) {
  if (code == kNoSeat) return 403;
  if (code == kLocked) return 423;
  if (code == kActiveElsewhere) return 409;
  // A wrong PIN and a seat without a PIN both end here, as does any code not listed above.
  return 401;
}

nlohmann::ordered_json sign_in_error_json(const SignInError& error) {
  // Inserted in ascending key order: the body is written as a generic object.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // An ordered_json object keeps insertion order, so each optional key has to be added at its own
  // alphabetical place, not after the fixed ones.
  if (error.active_machine) body["activeMachine"] = *error.active_machine;
  if (error.active_since) body["activeSince"] = *error.active_since;
  body["code"] = error.code;
  // The same text goes out under "error" and "message".
  body["error"] = error.message;
  if (error.locked_until) body["lockedUntil"] = *error.locked_until;
  body["message"] = error.message;
  if (error.tries_left) body["triesLeft"] = *error.tries_left;
  return body;
}

std::string device_label(std::optional<std::string_view> user_agent) {
  if (user_agent) {
    for (unsigned char c : *user_agent) {
      // One control character other than tab, or one byte outside ASCII, makes the whole header
      // count as absent, which gives "Computer".
      if (c != '\t' && (c < 32 || c > 126)) {
        user_agent.reset();
        break;
      }
    }
  }
  if (!user_agent) return "Computer";
  const auto has = [&](std::string_view word) {
    return user_agent->find(word) != user_agent->npos;
  };
  if (has("Android")) return "Android phone";
  // Must come before the Mac test: iPhone and iPad browsers commonly send "like Mac OS X", which
  // would otherwise be labelled "Mac".
  if (has("iPhone") || has("iPad")) return "iPhone/iPad";
  if (has("Windows")) return "Windows computer";
  if (has("Mac OS")) return "Mac";
  return "Computer";
}

std::string machine_text(std::string_view label, std::string_view address) {
  return fmt::format("{} at {}", label, address);
}

// Gives back the stored text unchanged, and only while the lock runs: a lock ending exactly at
// `now` is over, and text that does not parse counts as no lock.
std::optional<std::string> pin_locked_until(const repo::SeatRow& seat, util::WallTime now) {
  if (!seat.pin_locked_until) return std::nullopt;
  auto until = util::parse_rfc3339(*seat.pin_locked_until);
  if (!until || *until <= now) return std::nullopt;
  return seat.pin_locked_until;
}

asio::awaitable<SignInOutcome> sign_in_seat(App& app, std::string machine, std::string device,
                                            SignInReq req) {
  auto username = util::to_lower(util::trim(req.username));
  // An empty name must not match a seat stored with an empty username.
  std::optional<repo::SeatRow> seat;
  if (!username.empty()) seat = co_await in_turn(repo::seat_by_username(app.db, username));
  if (!seat) co_return sign_in_error(std::string(kNoSeat), std::string(kNoSeatText));

  // One sign-in of a seat at a time, each reading the seat afresh: overlapping wrong PINs are
  // all counted, and none is checked once the seat is locked.
  const auto owner = seat->username;
  auto turn = co_await app.sign_in_locks.lock(seat->id);
  seat = co_await in_turn(repo::get_seat(app.db, seat->id));
  if (!seat || seat->username != owner) {
    co_return sign_in_error(std::string(kNoSeat), std::string(kNoSeatText));
  }
  if (!seat->pin_hash) co_return sign_in_error(std::string(kNoPin), std::string(kNoPinText));

  if (auto locked = pin_locked_until(*seat, app.clock.now())) {
    auto refusal = sign_in_error(std::string(kLocked), std::string(kStillLockedText));
    refusal.locked_until = std::move(locked);
    co_return refusal;
  }

  const bool right = co_await verify_pin(app, req.pin, *seat->pin_hash, std::move(device));
  if (!right) co_return co_await wrong_pin(app, *seat);

  if (auto other = state::sign_in_of_seat(app.live, seat->id)) {
    if (other->second.machine != machine && !req.force) {
      auto refusal = sign_in_error(std::string(kActiveElsewhere),
                                   fmt::format("{} is already practising on another computer.",
                                               seat->full_name.value_or("")));
      refusal.active_machine = other->second.machine;
      refusal.active_since = util::offset_time(other->second.since);
      co_return refusal;
    }
    state::end_sign_in(app.live, other->first);
  }

  auto token = util::uuid_v4(app.random);
  const auto now = app.clock.now();
  state::LiveSignIn live{
      seat->id, seat->username.value_or(""), seat->full_name.value_or(""), machine, now, now};
  state::put_sign_in(app.live, token, std::move(live));

  // A seat with nothing to reset is left alone: a write costs a disk sync, and a class signs in
  // all at once.
  if (seat->pin_fails != 0 || seat->pin_locked_until) {
    co_await repo::save_pin_fails(app.db, seat->id, 0, std::nullopt);
  }
  co_await record(app, usage::kSignIn, seat->id, usage::sign_in_data(req.force, machine));

  auto fresh = co_await in_turn(repo::get_seat(app.db, seat->id));
  SignedIn done{std::move(token), seat_view(fresh ? *fresh : *seat)};
  co_return done;
}

// Without a token nothing happens. An unknown token records no event, though the removal is still
// called.
asio::awaitable<void> sign_out_token(App& app, std::optional<std::string> token) {
  if (!token) co_return;
  // The seat id comes from the live entry, so the event has to be recorded before that entry is
  // ended.
  if (auto known = state::find_sign_in(app.live, *token)) {
    co_await record(app, usage::kSignOut, known->seat_id, std::nullopt);
  }
  state::end_sign_in(app.live, *token);
}

}  // namespace zelto::learner
