#pragma once
// The desktop's exam commands: the window's own sessions (surface "me") and any session by id,
// through the same exam engine as the learner API. Failures are thrown with the text the window
// shows.
// Thread contract: every command runs on any runtime task, any number at once; the App must
// outlive the await (exam_submit keeps its own reference for the background check-in).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/record.h"
#include "exam/config.h"
#include "exam/steps.h"
#include "exam/view.h"
#include "shell.h"

namespace zelto::shell {

// "http://127.0.0.1:{port}{address}" for an address that begins with "/assets/" (exact bytes),
// any other address unchanged, nothing for nothing.
std::optional<std::string> local_asset_url(const App& app, std::optional<std::string> address);

// Every correction's picture address of the view's result through local_asset_url.
void localise_pictures(const App& app, exam::SessionView& view);

}  // namespace zelto::shell

namespace zelto::commands {

namespace asio = boost::asio;

// The open session of surface "me" (its timer started), or nothing.
asio::awaitable<std::optional<exam::SessionView>> exam_open(App& app);
// A new session of surface "me" for the signed-in account ("Sign in first." without one).
asio::awaitable<exam::SessionView> exam_start(App& app, exam::ExamConfig config);
asio::awaitable<exam::QuestionView> exam_question(App& app, std::string session_id,
                                                  std::string question_id);
asio::awaitable<exam::AnswerOutcome> exam_answer(App& app, std::string session_id,
                                                 std::string question_id,
                                                 std::optional<std::int64_t> option,
                                                 std::optional<std::string> typed,
                                                 std::optional<std::int64_t> current);
asio::awaitable<void> exam_goto(App& app, std::string session_id, std::int64_t index);
// Submits (a finished session stays as it is), reads the result back with its corrections and
// starts the background check-in, which nobody waits for.
asio::awaitable<exam::SessionView> submit_exam(std::shared_ptr<App> app, std::string session_id);
// The command: submit_exam with the App handle of the Shell.
asio::awaitable<exam::SessionView> exam_submit(shell::Shell& shell, std::string session_id);
asio::awaitable<exam::SessionView> exam_result(App& app, std::string session_id);

}  // namespace zelto::commands
