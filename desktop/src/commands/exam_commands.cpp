/*
 * Runs the window's exam steps by handing each one to the exam engine and adapting what comes
 * back. Answering and moving pass through a wrapper that gives store failures their own code,
 * while questions and results have their picture addresses made absolute before they are returned.
 * Submitting chains three steps: close the session, read its result, then start a check-in.
 */
#include "commands/exam_commands.h"

#include <boost/asio/this_coro.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "db/write_health.h"
#include "exam/exam.h"
#include "exam/corrections.h"
#include "exam/steps.h"
#include "sync/sync.h"

namespace zelto::shell {

std::optional<std::string> local_asset_url(const App& app, std::optional<std::string> address) {
  constexpr std::string_view kAssets = "/assets/";
  if (!address || !address->starts_with(kAssets)) return address;
  return "http://127.0.0.1:" + std::to_string(app.port) + *address;
}

void localise_pictures(const App& app, exam::SessionView& view) {
  // A view without a result has no corrections to rewrite.
  if (!view.result) return;
  for (auto& correction : view.result->corrections) {
    correction.image_url = local_asset_url(app, std::move(correction.image_url));
  }
}

}  // namespace zelto::shell

namespace zelto::commands {
namespace {

// A save the store failed is no refusal of the answer: the page keeps it and sends it again, and
// tells the two apart by this code.
constexpr std::string_view kNotSaved =
    "STORE_UNAVAILABLE: This computer can't save right now. Your answer will be sent again.";

// An Asio awaitable does not run its coroutine body until it is awaited, so a step made by the
// caller still fails inside this try block.
template <class T>
asio::awaitable<T> store_failure_coded(asio::awaitable<T> step) {
  try {
    co_return co_await std::move(step);
  } catch (...) {
    if (db::is_store_failure(std::current_exception())) throw Error(std::string(kNotSaved));
    // Any other failure keeps its own type and text, so a refused answer never carries the store
    // code.
    throw;
  }
}

}  // namespace

asio::awaitable<std::optional<exam::SessionView>> exam_open(App& app) {
  co_return co_await exam::active_session(app, "me", std::nullopt);
}

asio::awaitable<exam::SessionView> exam_start(App& app, exam::ExamConfig config) {
  co_return co_await exam::start_desktop_exam(app, std::move(config));
}

asio::awaitable<exam::QuestionView> exam_question(App& app, std::string session_id,
                                                  std::string question_id) {
  auto view = co_await exam::session_question(app, std::move(session_id), std::move(question_id));
  view.image_url = shell::local_asset_url(app, std::move(view.image_url));
  co_return view;
}

asio::awaitable<exam::AnswerOutcome> exam_answer(App& app, std::string session_id,
                                                 std::string question_id,
                                                 std::optional<std::int64_t> option,
                                                 std::optional<std::string> typed,
                                                 std::optional<std::int64_t> current) {
  auto answer = exam::record_answer(app, std::move(session_id), std::move(question_id), option,
                                   std::move(typed), current);
  co_return co_await store_failure_coded(std::move(answer));
}

asio::awaitable<void> exam_goto(App& app, std::string session_id, std::int64_t index) {
  co_await store_failure_coded(exam::move_to_question(app, std::move(session_id), index));
}

namespace {

asio::awaitable<exam::SessionView> read_result(App& app, std::string session_id) {
  auto view = co_await exam::result_with_corrections(app, std::move(session_id));
  shell::localise_pictures(app, view);
  co_return view;
}

}  // namespace

asio::awaitable<exam::SessionView> submit_exam(std::shared_ptr<App> app, std::string session_id) {
  // The id is copied here because the read below still needs it. A throw from this step or the
  // read leaves the check-in unstarted.
  co_await exam::submit_session(*app, session_id, false);
  auto view = co_await read_result(*app, std::move(session_id));
  // The shared handle goes along, as the check-in can outlast this coroutine. The view is already
  // built by now.
  sync::background_check_in(app, co_await asio::this_coro::executor);
  co_return view;
}

asio::awaitable<exam::SessionView> exam_submit(shell::Shell& shell, std::string session_id) {
  auto app = co_await shell::booted_app(shell);
  co_return co_await submit_exam(std::move(app), std::move(session_id));
}

asio::awaitable<exam::SessionView> exam_result(App& app, std::string session_id) {
  co_return co_await read_result(app, std::move(session_id));
}

}  // namespace zelto::commands
