#pragma once
// The rules of the answer, move, question and submit steps of a session, as pure functions over
// the stored texts: validation in the order the steps check, clamping and time arithmetic. The
// store reads and writes, and the live timer, stay with the callers. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exam/paper.h"
#include "exam/view.h"
#include "state.h"
#include "util/json.h"

namespace zelto::exam {

inline constexpr std::string_view kExamNotFound = "Exam not found.";
inline constexpr std::string_view kAlreadySubmitted = "This exam has already been submitted.";
inline constexpr std::string_view kNotInExam = "That question is not in this exam.";
inline constexpr std::string_view kNotAnOption = "Not an option.";
inline constexpr std::string_view kQuestionNotHere = "Question not on this computer.";
inline constexpr std::size_t kTypedMaxChars = 20000;
inline constexpr double kTimeGraceSec = 60;

// What a session row holds that the answer step changes.
struct StoredProgress {
  std::string_view status;
  std::string_view question_ids_json;
  std::string_view answers_json;
  std::string_view typed_json;
  std::int64_t current = 0;
  std::string_view answer_seq_json;
  std::int64_t current_seq = 0;
};

struct AnswerRequest {
  std::string_view question_id;
  std::optional<std::int64_t> option;
  std::optional<std::string_view> typed;
  std::optional<std::int64_t> current;
  // Grows with each choice the learner makes in the exam; none from a page that numbers nothing.
  std::optional<std::int64_t> seq;
};

// What the answer step saves: both maps whole, and the new current index; the choice numbers
// only when they changed. Nothing is saved when `changed` is false: the request was a late copy.
struct Progress {
  std::string answers_json;
  std::string typed_json;
  std::int64_t current = 0;
  std::optional<std::string> answer_seq_json;
  std::optional<std::int64_t> current_seq;
  bool changed = true;
};

struct AnswerOutcome {
  double remaining_sec = 0;
  bool time_up = false;
};

ZELTO_JSON_RECORD(AnswerOutcome, (remaining_sec, json::key("remainingSec")),
                  (time_up, json::key("timeUp")))

// Compact JSON {"remainingSec","timeUp"}.
std::string write_answer_outcome(const AnswerOutcome& outcome);

// Throws "That question is not in this exam." unless the id is one of the paper's (exactly).
void require_in_paper(const std::vector<std::string>& ids, std::string_view question_id);

// The answer step's checks and changes, in order: the status, the paper, the option, the typed
// text, the current index. Throws Error with the step's text, or the reading error of the paper.
// A numbered request changes the question's choice only when its number is above the one kept
// for that question, and the current index only when above the position's number; an unnumbered
// one changes both, as it comes.
Progress answer_progress(const StoredProgress& stored, const AnswerRequest& request);
// The same step over the session's kept progress: a stored text that reads as `kept` says is
// not parsed again, and `kept` ends holding what the step saves. After a throw `kept` may hold
// half a change: drop it.
Progress answer_progress(const StoredProgress& stored, const AnswerRequest& request,
                         state::LiveProgress& kept);

// A typed answer cut to its first 20000 characters; nothing when that is blank, meaning the
// question's typed entry is removed.
std::optional<std::string> typed_to_keep(std::string_view typed);

// `index` clamped to 0 … max(count − 1, 0).
std::int64_t clamp_index(std::int64_t index, std::size_t count);

// The move step's new current index; throws the reading error of the paper.
std::int64_t move_index(std::string_view question_ids_json, std::int64_t index);

// Whether a move numbered `seq` is a late copy, older than the position kept (`current_seq`).
bool move_is_late(std::optional<std::int64_t> seq, std::int64_t current_seq) noexcept;

// The highest choice number a session holds: the position's, or any question's.
std::int64_t latest_seq(std::string_view answer_seq_json, std::int64_t current_seq);

// Seconds left after `elapsed` (never below 0) and whether none are left.
AnswerOutcome answer_outcome(std::int64_t duration_sec, double elapsed);

// The question step's lookup in the loaded paper, shown with its stored picture address; throws
// "Question not on this computer." when its pack is gone.
QuestionView question_for_display(const Paper& paper, std::string_view question_id);

// "auto_submitted" for an automatic end, else "submitted".
std::string_view finish_status(bool automatic) noexcept;

// The time used stored at submission: at most the duration plus one minute; NaN on one side
// gives the other.
double capped_time_used(double elapsed, std::int64_t duration_sec) noexcept;

}  // namespace zelto::exam
