// Recording answers, moving the position on screen, and showing one question.
//
// An answer or a move rewrites the row's maps and position from what it read, so two of them
// on one session overlapping would let the later write erase the earlier change. Each therefore
// holds the session's turn from its read to its save; within it, a numbered request that is older
// than what the row keeps changes nothing.

#include "db/repo_sessions.h"
#include "exam/exam.h"
#include "exam/internal.h"
#include "packs/packs.h"

namespace zelto::exam {

asio::awaitable<AnswerOutcome> record_answer(App& app, std::string session_id,
                                             std::string question_id,
                                             std::optional<std::int64_t> option,
                                             std::optional<std::string> typed,
                                             std::optional<std::int64_t> current,
                                             std::optional<std::int64_t> seq) {
  auto turn = co_await app.session_locks.lock(session_id);
  const auto row = co_await detail::require_session(app, session_id);

  StoredProgress stored;
  stored.status = row.status;
  stored.question_ids_json = row.question_ids_json;
  stored.answers_json = row.answers_json;
  stored.typed_json = row.typed_json;
  stored.current = row.current;
  stored.answer_seq_json = row.answer_seq_json;
  stored.current_seq = row.current_seq;
  AnswerRequest request;
  request.question_id = question_id;
  request.option = option;
  if (typed) request.typed = *typed;
  request.current = current;
  request.seq = seq;
  // Out of the live state for this step alone; a throw drops it with whatever it half holds.
  auto kept = state::take_progress(app.live, session_id);
  auto progress = answer_progress(stored, request, kept);

  state::start_timer(app.live, session_id, row.time_used_sec);
  const double elapsed = state::timer_elapsed(app.live, session_id, row.time_used_sec);
  if (!progress.changed) {
    // `kept` still reads as the row does.
    state::keep_progress(app.live, session_id, std::move(kept));
    co_return answer_outcome(row.duration_sec, elapsed);
  }
  // A session submitted meanwhile keeps its row; the answer still succeeds.
  const bool saved = co_await repo::save_progress(
      app.db, session_id, std::move(progress.answers_json), std::move(progress.typed_json),
      progress.current, elapsed, std::move(progress.answer_seq_json), progress.current_seq);
  if (saved) state::keep_progress(app.live, session_id, std::move(kept));
  co_return answer_outcome(row.duration_sec, elapsed);
}

asio::awaitable<void> move_to_question(App& app, std::string session_id, std::int64_t index,
                                       std::optional<std::int64_t> seq) {
  auto turn = co_await app.session_locks.lock(session_id);
  auto row = co_await detail::require_session(app, session_id);
  const auto current = move_index(row.question_ids_json, index);
  if (move_is_late(seq, row.current_seq)) co_return;
  const double elapsed = state::timer_elapsed(app.live, session_id, row.time_used_sec);
  co_await repo::save_progress(app.db, session_id, std::move(row.answers_json),
                               std::move(row.typed_json), current, elapsed, std::nullopt, seq);
}

asio::awaitable<QuestionView> session_question(App& app, std::string session_id,
                                               std::string question_id) {
  const auto row = co_await detail::require_session(app, std::move(session_id));
  require_in_paper(read_question_ids(row.question_ids_json), question_id);
  const auto paper = co_await session_questions(app, row);
  auto view = question_for_display(paper, question_id);
  view.image_url = packs::image_url(app.pictures_dir, view.image_url);
  co_return view;
}

}  // namespace zelto::exam
