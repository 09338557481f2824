/*
 * Answers the learner's exam requests by running engine or database steps and encoding what they
 * return. A handler hands its step to one of three wrappers, which awaits it and turns an
 * exception into an ApiError, so the choice of wrapper decides between 400, 500 and 503. The live
 * timers in app.live are shared: the handlers that open a running exam start them, and the
 * heartbeat reads them.
 */
#include "server/exam_handlers.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

#include "competition/learner.h"
#include "db/repo_sessions.h"
#include "exam/exam.h"
#include "exam/corrections.h"
#include "exam/history.h"
#include "server/errors.h"
#include "server/learner_auth.h"
#include "state.h"
#include "sync/sync.h"
#include "util/json.h"
#include "util/log.h"
#include "util/time.h"

namespace zelto::server {

namespace {

// The client has no say in this number: get_results reads no count or page from the request.
constexpr std::int64_t kResultsShown = 200;

// Written as a record rather than a generic object: the keys already stand in ascending order.
struct HeartbeatReply {
  bool ok = true;
  // This and session_id stay empty when the learner has no open exam; the other two members are
  // set regardless.
  std::optional<double> remaining_sec;
  std::string server_time;
  std::optional<std::string> session_id;
};

ZELTO_JSON_RECORD(HeartbeatReply, ok, (remaining_sec, json::key("remainingSec")),
                  (server_time, json::key("serverTime")), (session_id, json::key("sessionId")))

// What a learner is told when the store, not the request, failed.
constexpr std::string_view kAnswerNotSaved =
    "The centre computer can't save right now. Your answer will be sent again.";
// Used where nothing promises a resend, so the learner is asked to try again; only post_answer
// uses the other text.
constexpr std::string_view kNotSaved =
    "The centre computer can't save right now. Try again in a moment.";

// Runs one engine step; a store failure becomes 503 "STORE_UNAVAILABLE" with `not_saved`, any
// other failure 400 "BAD_REQUEST" (a rule the request broke).
template <class T>
asio::awaitable<T> refused_as_bad_request(asio::awaitable<T> step,
                                          std::string_view not_saved) {
  // The await must stay inside the try, because an asio coroutine starts suspended and its failure
  // surfaces where it is awaited. `not_saved` is a view held across that wait, so callers must
  // pass text that outlives the step, as the constants do.
  try {
    co_return co_await std::move(step);
  } catch (...) {
    throw step_error(std::current_exception(), not_saved, &bad_request);
  }
}

// Runs one engine step; its failure becomes 500 "ERROR".
template <class T>
asio::awaitable<T> failed_as_internal(asio::awaitable<T> step) {
  try {
    co_return co_await std::move(step);
  } catch (...) {
    // Only the failure's text survives: an ApiError with status 404 thrown inside the step would
    // leave as 500 "ERROR" with the same message.
    throw internal_error(std::current_exception());
  }
}

// Runs a step that writes; a store failure becomes 503 "STORE_UNAVAILABLE", any other 500.
template <class T>
asio::awaitable<T> failed_as_internal_write(asio::awaitable<T> step) {
  try {
    co_return co_await std::move(step);
  } catch (...) {
    throw step_error(std::current_exception(), kNotSaved, &internal_error);
  }
}

// Dereferences without a check, so it may be called only on routes whose guard has filled
// request.learner.
const LearnerAuth& learner_of(const Request& request) { return *request.learner; }

Reply view_reply(const exam::SessionView& view) {
  return json_text_reply(exam::write_session_view(view));
}

Reply ok_reply() {
  const nlohmann::json ok = {{"ok", true}};
  return json_reply(ok);
}

// The seat id is taken by value so that the coroutine frame owns it; a reference to a caller's
// temporary could dangle once the coroutine is suspended. The result is empty when no session is
// open.
asio::awaitable<std::optional<repo::SessionRow>> open_learn_session(App& app, std::string seat_id) {
  co_return co_await failed_as_internal(repo::find_open_session(
      app.db, std::string(kLearnSurface), std::optional<std::string>(std::move(seat_id))));
}

// The submit's check-in runs on its own; nobody waits for it and its outcome only reaches the log.
asio::awaitable<void> start_background_check_in(App& app) {
  // The check-in can outlive this request, so it needs shared ownership of the App. Locking a weak
  // pointer gives null when no shared_ptr owns the App, where shared_from_this would throw.
  auto shared = app.weak_from_this().lock();
  if (!shared) {
    log::warn(log::target::kServer, "check-in after submit skipped: app not shared");
    co_return;
  }
  // The co_await here only fetches the executor this coroutine runs on.
  sync::background_check_in(std::move(shared), co_await asio::this_coro::executor);
}

}  // namespace

asio::awaitable<Reply> post_session(App& app, Request& request) {
  auto holder = session_holder(learner_of(request));
  auto start = exam::start_learner_exam(app, request.body_as<exam::StartReq>(), std::move(holder));
  auto view = co_await refused_as_bad_request(std::move(start), kNotSaved);
  co_return view_reply(view);
}

asio::awaitable<Reply> get_current_session(App& app, Request& request) {
  auto row = co_await open_learn_session(app, learner_of(request).seat().id);
  // Having no open exam is a normal answer, the JSON text null, and not an error.
  if (!row) co_return json_text_reply("null");
  // The stored used time goes along so that counting can carry on from what the row holds rather
  // than from zero.
  state::start_timer(app.live, row->id, row->time_used_sec);
  auto view = co_await failed_as_internal(exam::session_view(app, *row));
  co_return view_reply(view);
}

// Makes no database call of its own: the open exam comes with the learner the guard attached, and
// the time used comes from the live timer.
asio::awaitable<Reply> post_heartbeat(App& app, Request& request) {
  const auto& open = learner_of(request).open_session();
  HeartbeatReply reply;
  reply.server_time = util::offset_time(app.clock.now());
  if (open) {
    const double used = state::timer_elapsed(app.live, open->id, open->time_used_sec);
    // Clamped so that an overrun never shows as negative: with a duration of 3600, 600.5 seconds
    // used leave 2999.5, and 3605.5 used give 0. The cast gives std::max two doubles.
    reply.remaining_sec = std::max(static_cast<double>(open->duration_sec) - used, 0.0);
    reply.session_id = open->id;
  }
  co_return json_text_reply(json::to_text(reply));
}

asio::awaitable<Reply> get_results(App& app, Request& request) {
  auto list = exam::past_results(app, std::string(kLearnSurface), learner_of(request).seat().id,
                                 kResultsShown);
  auto results = co_await failed_as_internal(std::move(list));
  co_return json_text_reply(json::to_text(results));
}

asio::awaitable<Reply> get_competitions(App& app, Request& request) {
  auto cards = co_await failed_as_internal(competition::learner_cards(app, learner_of(request)));
  co_return json_text_reply(json::to_text(cards));
}

// Replies with a session view just as post_session does, so both kinds of start reach the client
// in one form.
asio::awaitable<Reply> post_competition_start(App& app, Request& request) {
  auto start = competition::start_attempt(app, learner_of(request), request.param("id"));
  auto view = co_await refused_as_bad_request(std::move(start), kNotSaved);
  co_return view_reply(view);
}

asio::awaitable<Reply> get_session(App& app, Request& request) {
  auto row = co_await failed_as_internal(repo::get_session(app.db, request.param("id")));
  // Only the local reset deletes sessions, and it may run between the guard and this read.
  if (!row) throw api_error(404, "NOT_FOUND", "Exam not found.");
  // Finished exams can be read here too, and the check keeps their timer from being started.
  // get_current_session needs no such check, as it looks up open sessions only.
  if (row->status == "in_progress") state::start_timer(app.live, row->id, row->time_used_sec);
  auto view = co_await failed_as_internal(exam::session_view(app, *row));
  co_return view_reply(view);
}

asio::awaitable<Reply> get_question(App& app, Request& request) {
  auto question = exam::session_question(app, request.param("id"), request.param("qid"));
  // This step reads, hence kNotRead for a store failure. Any other failure is a 400 here, unlike
  // the 500 of get_session.
  auto view = co_await refused_as_bad_request(std::move(question), kNotRead);
  co_return json_text_reply(exam::write_question_view(view));
}

asio::awaitable<Reply> post_answer(App& app, Request& request) {
  // A reference into the request, which the connection keeps until the handler has finished, so it
  // stays valid across the await.
  const auto& body = request.body_as<exam::AnswerReq>();
  auto answer = exam::record_answer(app, request.param("id"), body.question_id, body.option,
                                    body.typed, body.current, body.seq);
  auto outcome = co_await refused_as_bad_request(std::move(answer), kAnswerNotSaved);
  // "ok" is true even when time has run out, so the client must look at "timeUp": 12 seconds left
  // give false, 0 gives true.
  nlohmann::json reply = {{"ok", true},
                          {"remainingSec", outcome.remaining_sec},
                          {"timeUp", outcome.remaining_sec <= 0}};
  co_return json_reply(reply);
}

asio::awaitable<Reply> post_goto(App& app, Request& request) {
  const auto& body = request.body_as<exam::GotoReq>();
  auto move = exam::move_to_question(app, request.param("id"), body.index, body.seq);
  // Awaited for its failure alone; a successful move is answered with a bare ok.
  co_await refused_as_bad_request(std::move(move), kNotSaved);
  co_return ok_reply();
}

asio::awaitable<Reply> post_submit(App& app, Request& request) {
  auto submit = exam::submit_session(app, request.param("id"), false);
  auto view = co_await failed_as_internal_write(std::move(submit));
  // Must follow the awaited submit: a submit that fails has thrown by now, so no check-in starts
  // for it.
  co_await start_background_check_in(app);
  co_return view_reply(view);
}

asio::awaitable<Reply> get_result(App& app, Request& request) {
  auto result = exam::result_with_corrections(app, request.param("id"));
  auto view = co_await failed_as_internal(std::move(result));
  // The result goes through the same encoder as a running exam, so a change to write_session_view
  // affects both.
  co_return view_reply(view);
}

}  // namespace zelto::server
