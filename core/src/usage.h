#pragma once
// The hash-chained usage log: appending events, reading those the online service has not yet
// acknowledged, acknowledging them, and the event kinds with the data each one carries.
// Thread contract: every function may be called from any task; appends are serialised by the
// writer thread, which is what keeps sequence numbers and the chain consistent.
// Lifetime: the `Db` and the clock must outlive each await.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mod.h"
#include "util/clock.h"
#include "util/json.h"

namespace zelto::usage {

namespace asio = boost::asio;

// One entry of the log, as read from or written to the table (acked is not part of it).
struct UsageRow {
  std::int64_t seq = 0;
  std::string at;
  std::string kind;
  std::optional<std::string> seat_id;
  std::optional<std::string> data;
  std::string prev_hash;
  std::string hash;

  bool operator==(const UsageRow&) const = default;
};
ZELTO_JSON_RECORD(UsageRow, seq, at, kind, (seat_id, json::key("seatId")), data,
                  (prev_hash, json::key("prevHash")), hash)

// ---- event kinds ----

inline constexpr std::string_view kSessionStart = "session_start";
inline constexpr std::string_view kSessionSubmit = "session_submit";
inline constexpr std::string_view kSessionAutoSubmit = "session_auto_submit";
inline constexpr std::string_view kSignIn = "sign_in";
inline constexpr std::string_view kPinLocked = "pin_locked";
inline constexpr std::string_view kSignOut = "sign_out";
inline constexpr std::string_view kSeatAssigned = "seat_assigned";
inline constexpr std::string_view kPinReset = "pin_reset";
inline constexpr std::string_view kSessionEndedByAdmin = "session_ended_by_admin";
inline constexpr std::string_view kAdminPinLocked = "admin_pin_locked";
inline constexpr std::string_view kCentreActivated = "centre_activated";

// The data texts of the kinds that carry data: compact JSON objects, keys in ascending order.
std::string session_start_data(const std::optional<std::string>& competition, std::string_view exam,
                               std::string_view session, const std::vector<std::string>& subjects,
                               const std::optional<std::string>& year);
// For both "session_submit" and "session_auto_submit".
std::string session_submit_data(std::int64_t out_of, std::string_view session, std::int64_t total);
std::string sign_in_data(bool forced, std::string_view machine);
std::string seat_assigned_data(const std::optional<std::string>& username);

// ---- the chain ----

// sha256_hex of "seq|at|kind|seatId|data|prevHash"; an absent seat or data is empty text.
std::string entry_hash(std::int64_t seq, std::string_view at, std::string_view kind,
                       const std::optional<std::string>& seat_id,
                       const std::optional<std::string>& data, std::string_view prev_hash);

// The writer job: chains a new entry onto the last one and inserts it. Throws the store's error.
UsageRow append(db::Connection& conn, std::string_view kind,
                const std::optional<std::string>& seat_id, const std::optional<std::string>& data,
                const util::Clock& clock = util::system_clock());

// Appends one entry as one writer job and returns it.
asio::awaitable<UsageRow> log_event(const db::Db& db, std::string kind,
                                    std::optional<std::string> seat_id,
                                    std::optional<std::string> data,
                                    const util::Clock& clock = util::system_clock());

// ---- upload and acknowledgement ----

// The unacknowledged entries with the lowest numbers, at most `limit`, in ascending order.
asio::awaitable<std::vector<UsageRow>> unacked(const db::Db& db, std::int64_t limit);
asio::awaitable<std::int64_t> count_unacked(const db::Db& db);
// Marks every unacknowledged entry numbered up to `up_to`; returns how many it marked.
asio::awaitable<std::int64_t> ack(const db::Db& db, std::int64_t up_to);

// An entry from a row whose columns are, by position, seq, at, kind, seatId, data, prevHash, hash.
UsageRow entry_from_row(const db::Statement& row);

// The entries as the JSON array the check-in uploads: data stays a string, not a nested object.
std::string serialize_entry(const std::vector<UsageRow>& entries);

}  // namespace zelto::usage
