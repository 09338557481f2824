#pragma once
// Session records: one row per exam written on this computer, with its paper, answers, time,
// status, marks and upload state. The JSON columns are stored and returned as they are.
// Thread contract: callable from any task; the `Db` (and a clock passed in) must outlive the
// await. A read followed by a write is not atomic; the status guards cover the gap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mod.h"
#include "util/clock.h"

namespace zelto::repo {

namespace asio = boost::asio;

// Every read of whole sessions selects exactly these columns, and the insert names them, in the
// order of `SessionRow`'s fields.
inline constexpr std::string_view kSessionColumns =
    "id, surface, seatId, username, displayName, configJson, questionIdsJson, answersJson, "
    "typedJson, current, startedAt, durationSec, timeUsedSec, status, submittedAt, resultJson, "
    "theoryJson, uploadedAt, serverSessionId, machine, answerSeqJson, currentSeq";

struct SessionRow {
  std::string id;
  std::string surface;  // "me" or "learn"
  std::optional<std::string> seat_id;
  std::optional<std::string> username;
  std::optional<std::string> display_name;
  std::string config_json;  // the exam configuration
  std::string question_ids_json;
  std::string answers_json;
  std::string typed_json;
  std::int64_t current = 0;
  std::string started_at;
  std::int64_t duration_sec = 0;
  double time_used_sec = 0;
  std::string status;  // "in_progress", "submitted" or "auto_submitted"
  std::optional<std::string> submitted_at;
  std::optional<std::string> result_json;
  std::optional<std::string> theory_json;
  std::optional<std::string> uploaded_at;
  std::optional<std::string> server_session_id;
  std::optional<std::string> machine;
  // The number of the latest choice kept, by question id, and of the position: a JSON object of
  // integers, and an integer (0 before any numbered request).
  std::string answer_seq_json = "{}";
  std::int64_t current_seq = 0;
  bool operator==(const SessionRow&) const = default;
};

// Strict mapper by column name: a NULL in a required column, a wrong storage class or invalid
// UTF-8 throws. timeUsedSec accepts an integer.
SessionRow session_from_row(const db::Statement& row);

// ---- reads ----

asio::awaitable<std::optional<SessionRow>> get_session(const db::Db& db, std::string id);
// Whose a session is, without the rest of its row: nothing when there is no such session.
struct SessionSeat {
  std::optional<std::string> seat_id;
};
asio::awaitable<std::optional<SessionSeat>> session_seat(const db::Db& db, std::string id);
// The in-progress session of `surface` (and of `seat_id` when given) with the latest start.
asio::awaitable<std::optional<SessionRow>> find_open_session(const db::Db& db, std::string surface,
                                                             std::optional<std::string> seat_id);
// Finished sessions, newest submission first, at most `limit`; each filter is exact equality.
asio::awaitable<std::vector<SessionRow>> finished_sessions(const db::Db& db,
                                                           std::optional<std::string> surface,
                                                           std::optional<std::string> seat_id,
                                                           std::int64_t limit);
// Finished sessions not yet acknowledged by the online service, oldest submission first.
asio::awaitable<std::vector<SessionRow>> unsent_sessions(const db::Db& db, std::int64_t limit);
asio::awaitable<std::int64_t> count_unsent_results(const db::Db& db);
// Every session whose configuration names the competition, in no particular order.
asio::awaitable<std::vector<SessionRow>> competition_sessions(const db::Db& db,
                                                              std::string competition_id);

// ---- writes ----

asio::awaitable<void> insert_session(const db::Db& db, SessionRow row);

// The three guarded updates change only an in-progress session; on a finished or unknown one
// they are a silent no-op. Each returns whether a row changed. save_progress keeps the stored
// choice numbers where none are given.
asio::awaitable<bool> save_progress(const db::Db& db, std::string id, std::string answers_json,
                                    std::string typed_json, std::int64_t current,
                                    double time_used_sec,
                                    std::optional<std::string> answer_seq_json = std::nullopt,
                                    std::optional<std::int64_t> current_seq = std::nullopt);
asio::awaitable<bool> save_time_used(const db::Db& db, std::string id, double time_used_sec);
asio::awaitable<bool> finish_session(const db::Db& db, std::string id, std::string status,
                                     std::string submitted_at, std::string result_json,
                                     double time_used_sec);

// What finishing a session stores; borrowed, not owned.
struct Finish {
  std::string_view id;
  std::string_view status;
  std::string_view submitted_at;
  std::string_view result_json;
  double time_used_sec = 0;
};

// finish_session's update inside a writer job that does more in the same transaction.
bool finish_row(db::Connection& conn, const Finish& finish);

// Unguarded: change the row whatever its status; an unknown id changes nothing.
asio::awaitable<void> save_marks(const db::Db& db, std::string id, std::string result_json,
                                 std::optional<std::string> theory_json);
// Stamps uploadedAt with the clock's time when the writer runs the job.
asio::awaitable<void> mark_uploaded(const db::Db& db, std::string id, std::string server_session_id,
                                    const util::Clock& clock = util::system_clock());

}  // namespace zelto::repo
