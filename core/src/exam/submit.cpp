// Submitting: marking the paper and finishing the session once.

#include <cmath>
#include <exception>
#include <optional>

#include "db/repo_activity.h"
#include "db/repo_sessions.h"
#include "exam/events.h"
#include "exam/exam.h"
#include "exam/internal.h"
#include "exam/mark.h"
#include "usage.h"
#include "util/time.h"

namespace zelto::exam {
namespace {

// What a submission stores when it is the one that ends the session. The job owns it: a queued
// job may outlive a caller that is torn down.
struct Ending {
  std::string id;
  std::string status;
  std::string submitted_at;
  std::string result_json;
  double time_used_sec = 0;
  std::string_view event_kind;
  std::optional<std::string> seat_id;
  std::string event_data;
  std::string line;
};

// What the writer job did: whether it finished the row, and the usage event's failure if any.
struct Ended {
  bool finished = false;
  std::exception_ptr event_failure;
};

// One writer job, so a crash never leaves a finished exam without its usage event, and a
// submission that lost the race records nothing. A failed event still leaves the row finished
// (and the submission failing); the line never fails anything.
Ended finish_and_record(db::Connection& conn, const Ending& e, const util::Clock& clock) {
  return db::in_transaction(conn, [&] {
    Ended ended;
    const repo::Finish finish{e.id, e.status, e.submitted_at, e.result_json, e.time_used_sec};
    ended.finished = repo::finish_row(conn, finish);
    if (!ended.finished) return ended;
    try {
      db::in_transaction(
          conn, [&] { usage::append(conn, e.event_kind, e.seat_id, e.event_data, clock); });
    } catch (const std::exception&) {
      ended.event_failure = std::current_exception();
      return ended;
    }
    repo::note_activity_in(conn, e.line, clock);
    return ended;
  });
}

// Who ends the session: the writer's own submit, an automatic end, or the timekeeper's end at
// time-up, which stores at most the duration as the time used.
enum class End { own, automatic, time_up };

asio::awaitable<SessionView> submit(App& app, std::string session_id, End end) {
  const bool automatic = end != End::own;
  auto row = co_await detail::require_session(app, session_id);
  if (row.status != kInProgress) co_return co_await session_view(app, row);

  auto config = read_config(row.config_json);
  const auto paper = co_await session_questions(app, row);
  SessionContent content{
      .answers = parse_answers(row.answers_json),
      .typed = parse_typed(row.typed_json),
      .result = std::nullopt,
  };
  const auto& result =
      content.result.emplace(mark(config.exam, paper.questions, content.answers, content.typed));

  const double elapsed = state::timer_elapsed(app.live, session_id, row.time_used_sec);
  row.status = std::string(finish_status(automatic));
  row.submitted_at = util::row_stamp(app.clock.now());
  // The exam ended when its time ran out: a late tick, or a store that refused the first tries,
  // adds nothing to it. std::fmin gives the duration when the elapsed time is NaN.
  row.time_used_sec = end == End::time_up
                          ? std::fmin(elapsed, static_cast<double>(row.duration_sec))
                          : capped_time_used(elapsed, row.duration_sec);
  Ending ending;
  ending.id = row.id;
  ending.status = row.status;
  ending.submitted_at = *row.submitted_at;
  ending.result_json = write_result(result);
  ending.time_used_sec = row.time_used_sec;
  ending.event_kind = submit_event_kind(automatic);
  ending.seat_id = row.seat_id;
  ending.event_data = submit_event_data(session_id, result);
  ending.line = finished_line(row.display_name.value_or(""), config, result);
  auto work = [ending = std::move(ending), clock = &app.clock](db::Connection& conn) {
    return finish_and_record(conn, ending, *clock);
  };
  const Ended ended = co_await db::write(app.db, std::move(work));
  // Only once the row is no longer open: after a refused write the timer runs on, so the next
  // tick submits again and the next submit counts the time from it.
  state::stop_timer(app.live, session_id);
  if (ended.event_failure) std::rethrow_exception(ended.event_failure);

  if (!ended.finished) {
    // Another submission finished the row first: show what it stored.
    const auto stored = co_await detail::require_session(app, session_id);
    co_return co_await session_view(app, stored);
  }
  // What the row now holds, so the view needs no second read of the row, paper or result.
  co_return session_view(detail::facts_of(row), std::move(config), paper, row.time_used_sec,
                         std::move(content));
}

}  // namespace

asio::awaitable<SessionView> submit_session(App& app, std::string session_id, bool automatic) {
  co_return co_await submit(app, std::move(session_id), automatic ? End::automatic : End::own);
}

asio::awaitable<SessionView> submit_at_time_up(App& app, std::string session_id) {
  co_return co_await submit(app, std::move(session_id), End::time_up);
}

}  // namespace zelto::exam
