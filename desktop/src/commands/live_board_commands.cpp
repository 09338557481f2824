/*
 * Joins the live sign-ins held in memory with the exam sessions kept in the store. To build the
 * board, it copies the sign-ins, looks up each seat's open session, asks the live state for the
 * time used and lets live_board_row turn the three into one row. Ending a learner works on the
 * same two sources in a fixed order, session first and sign-ins second. Stored JSON that cannot be
 * read as a configuration or question list falls back to a default, so it does not fail the whole
 * board.
 */
#include "commands/live_board_commands.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "exam/exam.h"
#include "exam/view.h"
#include "usage.h"
#include "util/text.h"
#include "util/time.h"

namespace zelto::commands {
namespace {

constexpr std::string_view kLearnSurface = "learn";
constexpr std::int64_t kCentreResultsLimit = 5000;

// An unreadable stored configuration shows as a plain JAMB exam.
exam::ExamConfig config_or_default(std::string_view text) {
  try {
    return exam::read_config(text);
  } catch (const std::exception&) {
    exam::ExamConfig fallback;
    fallback.surface = std::string(kLearnSurface);
    return fallback;
  }
}

// Only the number of ids matters here. A list that does not parse counts as 0, so the row still
// appears with a total of 0.
std::int64_t paper_size(std::string_view question_ids_json) {
  try {
    return static_cast<std::int64_t>(
        json::from_text<std::vector<std::string>>(question_ids_json).size());
  } catch (const std::exception&) {
    return 0;
  }
}

std::int64_t answered_count(const repo::SessionRow& session) {
  std::int64_t answered =
      static_cast<std::int64_t>(exam::parse_answers(session.answers_json).size());
  // A typed answer left empty or holding only spaces is not counted. With 12 chosen answers and 3
  // typed ones, one of them blank, the result is 14.
  for (const auto& [id, text] : exam::parse_typed(session.typed_json)) {
    if (!util::trim(text).empty()) ++answered;
  }
  return answered;
}

}  // namespace

std::string exam_label(const exam::ExamConfig& config) {
  if (config.competition_name) return "Competition: " + *config.competition_name;
  std::string label(exam::display_name(config.exam));
  if (config.year) label += " \u00b7 " + *config.year;
  return label;
}

LiveBoardRow live_board_row(const state::LiveSignIn& sign_in, const repo::SessionRow* session,
                            double elapsed) {
  LiveBoardRow row;
  row.seat_id = sign_in.seat_id;
  row.full_name = sign_in.full_name;
  row.username = sign_in.username;
  row.machine = sign_in.machine;
  row.since = util::offset_time(sign_in.since);
  row.last_seen = util::offset_time(sign_in.last_seen);
  if (session == nullptr) return row;
  auto config = config_or_default(session->config_json);
  row.exam = exam_label(config);
  row.subjects = std::move(config.subjects);
  row.answered = answered_count(*session);
  row.total = paper_size(session->question_ids_json);
  // Clamped so that a session past its time shows 0 and not a negative number: 3600 seconds
  // allowed and 3700 used gives 0, while 600 used gives 3000.
  row.remaining_sec = std::max(0.0, static_cast<double>(session->duration_sec) - elapsed);
  return row;
}

asio::awaitable<std::vector<LiveBoardRow>> live(App& app) {
  const auto sign_ins = state::all_sign_ins(app.live);
  std::vector<LiveBoardRow> rows;
  rows.reserve(sign_ins.size());
  for (const auto& entry : sign_ins) {
    const auto& sign_in = entry.second;
    // Lookups run one after another, one for each sign-in, so rows may reflect slightly different
    // moments.
    const auto session =
        co_await repo::find_open_session(app.db, std::string(kLearnSurface), sign_in.seat_id);
    const double elapsed =
        session ? state::timer_elapsed(app.live, session->id, session->time_used_sec) : 0;
    // The pointer borrows the local session and is needed only during this call; the row keeps no
    // reference to it.
    rows.push_back(live_board_row(sign_in, session ? &*session : nullptr, elapsed));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const LiveBoardRow& a, const LiveBoardRow& b) {
    return a.full_name < b.full_name;
  });
  co_return rows;
}

asio::awaitable<std::int64_t> end_learner(App& app, std::string seat_id) {
  const auto session =
      co_await repo::find_open_session(app.db, std::string(kLearnSurface), seat_id);
  if (session) {
    try {
      // Submitted before the sign-ins are ended, and awaited, so the exam is settled first
      // whenever submitting succeeds.
      co_await exam::submit_session(app, session->id, true);
    } catch (const std::exception&) {
      // The sign-in still ends; the timekeeper submits the session when its time is up.
    }
  }
  // The count is taken before logging, so a failed log entry cannot change the answer.
  const auto ended = state::end_seat_sign_ins(app.live, seat_id);
  try {
    co_await usage::log_event(app.db, std::string(usage::kSessionEndedByAdmin), seat_id,
                              std::nullopt, app.clock);
  } catch (const std::exception&) {
    // The usage log is a side record; the learner is signed out all the same.
  }
  co_return static_cast<std::int64_t>(ended);
}

asio::awaitable<std::vector<exam::PastResult>> centre_results(App& app) {
  co_return co_await exam::past_results(app, std::string(kLearnSurface), std::nullopt,
                                        kCentreResultsLimit);
}

}  // namespace zelto::commands
