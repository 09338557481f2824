/*
 * Works out what an answer, a move or a finish changes in a session, from stored texts and request
 * values alone, with no store access. An answer is checked for status, question and option, in
 * that order, and then its request number is weighed against the numbers already kept. The parsed
 * texts can be carried between calls in a LiveProgress, which is trusted only while its text
 * equals the stored one. Moves and answers share one clamping rule for the position.
 */
#include "exam/steps.h"

#include <algorithm>
#include <cmath>

#include "util/error.h"
#include "util/text.h"

namespace zelto::exam {

std::string write_answer_outcome(const AnswerOutcome& outcome) { return json::to_text(outcome); }

void require_in_paper(const std::vector<std::string>& ids, std::string_view question_id) {
  if (std::ranges::find(ids, question_id) == ids.end()) throw Error(std::string(kNotInExam));
}

// Cuts first and tests for blanks second, so a text whose kept part is all blank counts as empty.
// The spaces of a kept text stay; nothing means the typed answer is to be removed.
std::optional<std::string> typed_to_keep(std::string_view typed) {
  std::string cut = util::truncate_chars(typed, kTypedMaxChars);
  if (util::trim(cut).empty()) return std::nullopt;
  return cut;
}

std::int64_t clamp_index(std::int64_t index, std::size_t count) {
  // With 40 questions, 45 becomes 39 and -3 becomes 0. The zero case is separate because count - 1
  // would wrap around for an unsigned count.
  const auto last = count == 0 ? std::int64_t{0} : static_cast<std::int64_t>(count - 1);
  return std::clamp<std::int64_t>(index, 0, last);
}

namespace {

// Reads `stored` into `value` unless `read` says `value` already holds that text's reading.
template <class T, class Parse>
void refresh(std::optional<std::string>& read, T& value, std::string_view stored, Parse parse) {
  if (read && *read == stored) return;
  // Parsed before the text is remembered: if parsing throws, the old text and the old value still
  // belong together.
  value = parse(stored);
  read = std::string(stored);
}

}  // namespace

Progress answer_progress(const StoredProgress& stored, const AnswerRequest& request) {
  state::LiveProgress fresh;
  return answer_progress(stored, request, fresh);
}

Progress answer_progress(const StoredProgress& stored, const AnswerRequest& request,
                         state::LiveProgress& kept) {
  if (stored.status != kInProgress) throw Error(std::string(kAlreadySubmitted));
  refresh(kept.question_ids_json, kept.question_ids, stored.question_ids_json, read_question_ids);
  require_in_paper(kept.question_ids, request.question_id);

  // Allows 0 to 4, the letters A to E, without looking at how many options this question has.
  if (request.option && (*request.option < 0 || *request.option > 4)) {
    throw Error(std::string(kNotAnOption));
  }

  refresh(kept.answers_json, kept.answers, stored.answers_json, parse_answers);
  refresh(kept.typed_json, kept.typed, stored.typed_json, parse_typed);
  const std::string key(request.question_id);
  const bool chooses = request.option || request.typed;
  bool choice_is_newer = chooses;
  bool current_is_newer = request.current.has_value();
  // Choice and position are judged apart. With 5 kept for the question and 7 for the position,
  // request 6 records its choice but leaves the position. Without a number, whatever the request
  // carries is applied.
  if (request.seq) {
    refresh(kept.answer_seq_json, kept.answer_seq, stored.answer_seq_json, parse_answers);
    const auto kept_seq = kept.answer_seq.find(key);
    choice_is_newer =
        chooses && (kept_seq == kept.answer_seq.end() || *request.seq > kept_seq->second);
    current_is_newer = current_is_newer && *request.seq > stored.current_seq;
  }

  Progress progress;
  if (choice_is_newer) {
    if (request.option) kept.answers[key] = *request.option;
    if (request.typed) {
      if (auto keep = typed_to_keep(*request.typed)) {
        kept.typed[key] = std::move(*keep);
      } else {
        kept.typed.erase(key);
      }
    }
    if (request.seq) {
      kept.answer_seq[key] = *request.seq;
      progress.answer_seq_json = write_answers(kept.answer_seq);
      kept.answer_seq_json = progress.answer_seq_json;
    }
  }
  const auto wanted = current_is_newer ? *request.current : stored.current;
  progress.current = clamp_index(wanted, kept.question_ids.size());
  if (request.seq && current_is_newer) progress.current_seq = request.seq;
  // A late copy of an older request: answered as done, and the row stays as it is.
  progress.changed = !request.seq || choice_is_newer || current_is_newer;
  // The answer texts are not filled in on this path, so a caller must look at `changed` before
  // writing them.
  if (!progress.changed) return progress;
  progress.answers_json = write_answers(kept.answers);
  progress.typed_json = write_typed(kept.typed);
  // Remembering the new texts spares the next request a parse. If the row was not written, its
  // text differs and is read again.
  kept.answers_json = progress.answers_json;
  kept.typed_json = progress.typed_json;
  return progress;
}

std::int64_t move_index(std::string_view question_ids_json, std::int64_t index) {
  return clamp_index(index, read_question_ids(question_ids_json).size());
}

// An equal number is late too, so a repeated move has no effect; a move without a number is never
// late.
bool move_is_late(std::optional<std::int64_t> seq, std::int64_t current_seq) noexcept {
  return seq && *seq <= current_seq;
}

// Position 4 with answers numbered 3 and 9 gives 9. The numbers are stored in the same JSON form
// as the answers, hence the shared parser.
std::int64_t latest_seq(std::string_view answer_seq_json, std::int64_t current_seq) {
  std::int64_t latest = current_seq;
  for (const auto& [question, seq] : parse_answers(answer_seq_json)) latest = std::max(latest, seq);
  return latest;
}

AnswerOutcome answer_outcome(std::int64_t duration_sec, double elapsed) {
  const double remaining = remaining_sec(kInProgress, duration_sec, elapsed);
  return AnswerOutcome{.remaining_sec = remaining, .time_up = remaining <= 0};
}

QuestionView question_for_display(const Paper& paper, std::string_view question_id) {
  const auto* question = take_question(paper, question_id);
  if (!question) throw Error(std::string(kQuestionNotHere));
  return question_view(*question);
}

std::string_view finish_status(bool automatic) noexcept {
  return automatic ? "auto_submitted" : "submitted";
}

double capped_time_used(double elapsed, std::int64_t duration_sec) noexcept {
  // std::fmin gives the other side when one is NaN.
  return std::fmin(elapsed, static_cast<double>(duration_sec) + kTimeGraceSec);
}

}  // namespace zelto::exam
