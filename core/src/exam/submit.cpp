// Submitting: marking the paper and finishing the session once.

#include <optional>

#include "db/repo_activity.h"
#include "db/repo_sessions.h"
#include "exam/exam.h"
#include "exam/events.h"
#include "exam/internal.h"
#include "exam/mark.h"
#include "usage.h"
#include "util/time.h"

namespace zelto::exam {

asio::awaitable<SessionView> submit_session(App& app, std::string session_id, bool automatic) {
  const auto row = co_await detail::require_session(app, session_id);
  if (row.status != kInProgress) co_return co_await session_view(app, row);

  const auto config = read_config(row.config_json);
  const auto paper = co_await session_questions(app, row);
  const auto result = mark(config.exam, paper.questions, parse_answers(row.answers_json),
                           parse_typed(row.typed_json));

  const double elapsed = state::stop_timer(app.live, session_id).value_or(row.time_used_sec);
  std::string status(finish_status(automatic));
  auto submitted_at = util::row_stamp(app.clock.now());
  auto result_json = write_result(result);
  const bool finished = co_await repo::finish_session(
      app.db, session_id, std::move(status), std::move(submitted_at), std::move(result_json),
      capped_time_used(elapsed, row.duration_sec));

  // Another submission finished the row first and records the end; saying it twice would
  // count one exam twice in the usage log and the activity lines.
  if (finished) {
    co_await usage::log_event(app.db, std::string(submit_event_kind(automatic)), row.seat_id,
                              submit_event_data(session_id, result), app.clock);
    auto line = finished_line(row.display_name.value_or(""), config, result);
    co_await repo::note_activity(app.db, std::move(line), app.clock);
  }

  const auto stored = co_await detail::require_session(app, session_id);
  co_return co_await session_view(app, stored);
}

}  // namespace zelto::exam
