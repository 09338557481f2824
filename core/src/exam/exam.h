#pragma once
// The exam engine on the store and the live state: drawing a paper from the packs on this
// computer, starting sessions, showing them, recording answers and moves, showing questions, and
// submitting with marking. The desktop commands and the learner API call these; they decode,
// call, encode.
// Thread contract: every operation may run on any task for any number of sessions at once. One
// session's answers and moves take turns (App::session_locks), as do the starts of one surface
// and seat (App::start_locks); no plain lock is held across a wait.
// Lifetime: the App must outlive each await; results own their data (a Paper keeps its packs).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/record.h"
#include "db/repo_sessions.h"
#include "exam/config.h"
#include "exam/paper.h"
#include "exam/requests.h"
#include "exam/steps.h"
#include "exam/view.h"

namespace zelto::exam {

namespace asio = boost::asio;

inline constexpr std::string_view kSignInFirst = "Sign in first.";

// Who a new session belongs to.
struct SessionHolder {
  std::string username;
  std::string display_name;
  std::optional<std::string> seat_id;
  std::optional<std::string> machine;
};

// ---- drawing and starting ----

// The subject rules, then each subject's pack opened and its questions selected. Throws the
// rule's text, "{subject} is not downloaded on this computer yet." or "No {subject} questions
// ...".
asio::awaitable<Paper> draw_questions(App& app, ExamConfig config);

// Auto-submits the newest open session of the surface (and seat) first, then writes the new
// in-progress row, starts its timer, logs "session_start" and returns its view. Starts of one
// surface and seat run one at a time, so two never leave two open sessions.
asio::awaitable<SessionView> start_session(App& app, ExamConfig config, Paper paper,
                                           std::string surface, SessionHolder holder);

// The desktop's start: the signed-in account from the setting "me" (else "Sign in first."),
// surface "me", no seat, then the drawing and start_session.
asio::awaitable<SessionView> start_desktop_exam(App& app, ExamConfig config);

// The learner API's start: learner_config of the body, the drawing, then start_session with
// surface "learn".
asio::awaitable<SessionView> start_learner_exam(App& app, StartReq request, SessionHolder holder);

// ---- views ----

// The ids looked up among the packs of the configuration's subjects; a pack that does not open
// is left out. Never fails.
asio::awaitable<Paper> questions_by_id(App& app, const ExamConfig& config,
                                       const std::vector<std::string>& ids);
// The row's paper; throws the reading error of configJson or questionIdsJson.
asio::awaitable<Paper> session_questions(App& app, const repo::SessionRow& row);
// The row's view; starts no timer. Throws the reading error of configJson or questionIdsJson.
asio::awaitable<SessionView> session_view(App& app, const repo::SessionRow& row);
// The newest open session of the surface (and seat) with its timer started, or nothing.
asio::awaitable<std::optional<SessionView>> active_session(App& app, std::string surface,
                                                           std::optional<std::string> seat_id);

// ---- answering and moving ----

// Records an option and/or a typed answer and the position on screen; starts the timer. With a
// choice number, what the session keeps from a newer request stays (see answer_progress). Throws
// "Exam not found.", "This exam has already been submitted.", "That question is not in this
// exam.", "Not an option.", a reading error, or a store or writer error.
asio::awaitable<AnswerOutcome> record_answer(App& app, std::string session_id,
                                             std::string question_id,
                                             std::optional<std::int64_t> option,
                                             std::optional<std::string> typed,
                                             std::optional<std::int64_t> current,
                                             std::optional<std::int64_t> seq = std::nullopt);

// Moves the position on screen (no effect on a finished session, nor for a move numbered below
// the position's number); starts no timer. Throws "Exam not found.", a reading error, or a store
// or writer error.
asio::awaitable<void> move_to_question(App& app, std::string session_id, std::int64_t index,
                                       std::optional<std::int64_t> seq = std::nullopt);

// One question as shown, its picture address local when the file is here. Throws "Exam not
// found.", "That question is not in this exam.", "Question not on this computer.", a reading
// error or a store error.
asio::awaitable<QuestionView> session_question(App& app, std::string session_id,
                                               std::string question_id);

// ---- submitting ----

// Marks and finishes an in-progress session once ("auto_submitted" when `automatic`), logs its
// usage event and activity line, and returns the stored view; a finished session comes back
// as stored. Throws "Exam not found.", a reading error, or a store, writer or usage-log error.
// The live timer stops only once the finishing write went through.
asio::awaitable<SessionView> submit_session(App& app, std::string session_id, bool automatic);

// The timekeeper's automatic submission of a session whose time is up: as submit_session, with
// the time used stored as at most the duration.
asio::awaitable<SessionView> submit_at_time_up(App& app, std::string session_id);

}  // namespace zelto::exam
