#pragma once
// Seat sign-in at the centre: PIN hashing and checking, the wrong-PIN lock-out, one computer per
// seat, the bearer tokens of signed-in learners and their usage events.
// Thread contract: every function may run on any task at once; the awaitable PIN operations run
// Argon2 through one process-wide queue on threads of its own (pin_queue.h): one fewer at once
// than the machine has cores, within its memory, below the request workers' priority, the desktop
// first, devices taking turns.
// Lifetime: the App must outlive every await.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/record.h"
#include "db/repo_seats.h"
#include "seat_view.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/random.h"

namespace zelto::learner {

namespace asio = boost::asio;

inline constexpr std::int64_t kMaxPinFails = 5;
inline constexpr std::int64_t kPinLockSeconds = 300;

// ---- PIN hashes ----

// The PHC string of `pin`: Argon2id v19, m=19456, t=2, p=1, a fresh 16-byte salt, 32-byte hash.
// Throws Error "hash: {reason}" when Argon2 fails. Blocks for tens of milliseconds.
std::string hash_pin_blocking(std::string_view pin, util::RandomSource& random);
// True only when `stored` is a well-formed Argon2 PHC string (d, i or id; v16 or v19, none
// meaning 19; parameters Argon2 accepts; a 10 to 64-byte hash) of `pin`. Never throws.
bool verify_pin_blocking(std::string_view pin, std::string_view stored);

// The same, on the PIN queue's threads; the salt comes from app.random. A
// `device` (the client's address) waits its turn among learners' devices; none is the desktop
// itself, which goes first.
asio::awaitable<std::string> hash_pin(const App& app, std::string pin);
asio::awaitable<bool> verify_pin(const App& app, std::string pin, std::string stored,
                                 std::optional<std::string> device = std::nullopt);

// ---- sign-in records ----

struct SignInReq {
  std::string username;
  std::string pin;
  bool force = false;
};
ZELTO_JSON_RECORD(SignInReq, username, pin, (force, json::or_default(false)))

struct SignInReply {
  std::string token;
  SeatView seat;
  std::string centre_name;
};
ZELTO_JSON_RECORD(SignInReply, token, seat, (centre_name, json::key("centreName")))

struct SignInError {
  std::string code;
  std::string message;
  std::optional<std::int64_t> tries_left;
  std::optional<std::string> locked_until;
  std::optional<std::string> active_machine;
  std::optional<std::string> active_since;

  bool operator==(const SignInError&) const = default;
};

inline constexpr std::string_view kNoSeat = "NO_SEAT";
inline constexpr std::string_view kNoPin = "NO_PIN";
inline constexpr std::string_view kLocked = "LOCKED";
inline constexpr std::string_view kWrongPin = "WRONG_PIN";
inline constexpr std::string_view kActiveElsewhere = "ACTIVE_ELSEWHERE";

// A refusal with the four optional members absent.
SignInError sign_in_error(std::string code, std::string message);
// The HTTP status of a refusal's code: 403, 423, 409, else 401.
std::uint16_t sign_in_error_status(std::string_view code);
// The refusal's body: code, error (the message again), message and the members that are set,
// keys in ascending order.
nlohmann::ordered_json sign_in_error_json(const SignInError& error);

// ---- sign-in steps ----

// "Android phone", "iPhone/iPad", "Windows computer", "Mac" or "Computer". A header with a byte
// outside tab and 32..126 counts as absent.
std::string device_label(std::optional<std::string_view> user_agent);
// "{label} at {address}": how the seat's other sign-in is named to the learner.
std::string machine_text(std::string_view label, std::string_view address);
// The stored lock end while it still lies after `now`; nothing when absent, unreadable or past.
std::optional<std::string> pin_locked_until(const repo::SeatRow& seat, util::WallTime now);

struct SignedIn {
  std::string token;
  SeatView seat;  // the row read again after the sign-in, without practice figures
};
using SignInOutcome = std::variant<SignedIn, SignInError>;

// Everything of a sign-in after the centre guard: finds the seat, applies the lock-out, checks
// the PIN, settles another computer's sign-in, issues the token and records the event. Sign-ins
// of one seat take turns. `device` is the client's address, whose turn it takes in the PIN
// queue. Store failures are thrown; a usage-log failure is ignored.
asio::awaitable<SignInOutcome> sign_in_seat(App& app, std::string machine, std::string device,
                                            SignInReq req);

// Ends the token's sign-in (nothing when it has none) and records "sign_out" for a known one.
asio::awaitable<void> sign_out_token(App& app, std::optional<std::string> token);

}  // namespace zelto::learner
