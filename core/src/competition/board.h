#pragma once
// Leaderboards: a competition's sessions as ranked rows (best percent first, then the shorter
// rounded time; attempts still being written last and unranked), built afresh on every request.
// Thread contract: callable from any task; the only shared state is the App's live timers
// (read under their lock) and a process-wide memo of what stored session texts hold, keyed by
// a keyed hash of the text and locked per lookup. Lifetime: the App must outlive every await.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/record.h"
#include "competition/competition.h"
#include "db/repo_sessions.h"
#include "seat_view.h"
#include "state.h"
#include "util/json.h"

namespace zelto::competition {

struct LeaderboardRow {
  std::optional<std::int64_t> rank;  // none while being written
  std::string session_id;
  std::optional<std::string> seat_id;
  std::string full_name;
  std::optional<std::string> class_name;
  bool writing = false;
  std::int64_t total = 0;
  std::int64_t out_of = 0;
  double percent = 0;
  double time_used_sec = 0;
  std::int64_t answered = 0;
  std::int64_t questions = 0;
  std::optional<std::string> submitted_at;

  bool operator==(const LeaderboardRow&) const = default;
};
ZELTO_JSON_RECORD(LeaderboardRow, rank, (session_id, json::key("sessionId")),
                  (seat_id, json::key("seatId")), (full_name, json::key("fullName")),
                  (class_name, json::key("className")), writing, total,
                  (out_of, json::key("outOf")), percent, (time_used_sec, json::key("timeUsedSec")),
                  answered, questions, (submitted_at, json::key("submittedAt")))

struct Leaderboard {
  Competition competition;
  std::vector<LeaderboardRow> rows;
  std::int64_t done = 0;
  std::int64_t writing = 0;
  std::int64_t eligible = 0;

  bool operator==(const Leaderboard&) const = default;
};
ZELTO_JSON_RECORD(Leaderboard, competition, rows, done, writing, eligible)

// Seat id -> the className of the seat's owner, for seats whose owner has one.
using SeatClasses = std::unordered_map<std::string, std::string>;

// What a session's stored texts give a row; each unreadable text gives zeros.
struct StoredCounts {
  std::int64_t total = 0;
  std::int64_t out_of = 0;
  std::int64_t answered = 0;
  std::int64_t questions = 0;

  bool operator==(const StoredCounts&) const = default;
};

// Reads the texts strictly (a result as a ResultView, answers as an object, the paper as a list
// of texts), remembering each text's outcome so a board polled again parses nothing twice.
StoredCounts stored_counts(const repo::SessionRow& session);

// round(total / outOf x 1000) / 10 when outOf >= 1, else 0.
double percent_of(std::int64_t total, std::int64_t out_of);

// One row per session in the given order, every rank none.
std::vector<LeaderboardRow> board_rows(const std::vector<repo::SessionRow>& sessions,
                                       state::LiveState& live, const SeatClasses& classes);
// Sorts (stable) and ranks the finished rows; a tie shares the better place: 1, 2, 2, 4.
void rank_rows(std::vector<LeaderboardRow>& rows);
// Copies of the first n finished rows, in order.
std::vector<LeaderboardRow> finished_rows(const std::vector<LeaderboardRow>& rows, std::size_t n);
SeatClasses seat_classes(const std::vector<learner::SeatView>& seats);


asio::awaitable<Leaderboard> board(App& app, Competition competition,
                                   const std::vector<learner::SeatView>& seats);
asio::awaitable<Leaderboard> board_by_id(App& app, std::string id);
// Newest competition first.
asio::awaitable<std::vector<Leaderboard>> list_boards(App& app);

}  // namespace zelto::competition
