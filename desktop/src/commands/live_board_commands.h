#pragma once
// The centre's live board: who is signed in now and how far each open exam has got, ending a
// learner's exam and sign-in from the desktop, and the learners' results.
// Thread contract: any runtime task; the live sign-ins are copied under their lock before any
// store read, so the board may miss a sign-in made meanwhile. The App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "db/repo_sessions.h"
#include "exam/config.h"
#include "exam/history.h"
#include "state.h"
#include "util/json.h"

namespace zelto::commands {

namespace asio = boost::asio;

struct LiveBoardRow {
  std::string seat_id;
  std::string full_name;
  std::string username;
  std::string machine;
  std::string since;
  std::string last_seen;
  std::optional<std::string> exam;  // these five are none without an open exam
  std::optional<std::int64_t> answered;
  std::optional<std::int64_t> total;
  std::optional<double> remaining_sec;
  // The open exam's subjects, as its configuration lists them.
  std::optional<std::vector<std::string>> subjects;

  bool operator==(const LiveBoardRow&) const = default;
};
ZELTO_JSON_RECORD(LiveBoardRow, (seat_id, json::key("seatId")), (full_name, json::key("fullName")),
                  username, machine, since, (last_seen, json::key("lastSeen")), exam, answered,
                  total, (remaining_sec, json::key("remainingSec")), subjects)

// "Competition: {name}" for a competition's exam, else the kind's display name with " · {year}"
// when a year is set.
std::string exam_label(const exam::ExamConfig& config);

// The row of one sign-in, with its open session when there is one; `elapsed` is the session's
// seconds used now.
LiveBoardRow live_board_row(const state::LiveSignIn& sign_in, const repo::SessionRow* session,
                            double elapsed);

// Every live sign-in's row, by full name in byte order (stable).
asio::awaitable<std::vector<LiveBoardRow>> live(App& app);
// Auto-submits the seat's open exam, ends its sign-ins and answers how many were ended.
asio::awaitable<std::int64_t> end_learner(App& app, std::string seat_id);
// The learners' newest 5000 finished exams.
asio::awaitable<std::vector<exam::PastResult>> centre_results(App& app);

}  // namespace zelto::commands
