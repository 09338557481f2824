// Theory marks onto a stored result.
#include "exam/theory.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "db/repo.h"
#include "exam/steps.h"
#include "util/json.h"
#include "util/number.h"
#include "util/saturating.h"

namespace zelto::exam {

// The order matters: statuses are set first because the pending count is taken from them, and
// subject scores are replaced before the total is summed. Nothing is added to earlier values, so
// applying the same marks twice gives the same result.
void apply_marks(ResultView& result, const std::vector<TheoryMark>& marks, const SubjectScores& scores) {
  for (const auto& mark : marks) {
    auto found = std::find_if(result.corrections.begin(), result.corrections.end(),
                              [&](const Correction& c) { return c.question_id == mark.question_id; });
    // A mark for a question outside this result is skipped.
    if (found == result.corrections.end()) continue;
    found->score = mark.score;
    found->reason = mark.reason;
    found->status = mark.is_correct ? "correct" : "marked";
  }
  // Counted afresh instead of reduced per mark: with three waiting and two of them marked, this
  // gives 1.
  result.theory_pending = std::count_if(result.corrections.begin(), result.corrections.end(),
                                        [](const Correction& c) { return c.status == "waiting"; });
  for (const auto& entry : scores) {
    // Named members, not a structured binding: clang 14 cannot capture one in a lambda.
    const auto& subject = entry.first;
    auto found = std::find_if(result.by_subject.begin(), result.by_subject.end(),
                              [&](const SubjectScore& line) { return line.name == subject; });
    // Replaces the line's score, so 62.5 is stored as 63 whatever was there before; a subject
    // without a line is ignored.
    if (found != result.by_subject.end()) found->score = util::round_to_i64(entry.second);
  }
  // Scores come from the service: the sum saturates instead of wrapping.
  std::int64_t total = 0;
  // Runs over all lines, so subjects that received no new score still count.
  for (const auto& line : result.by_subject) total = util::saturating_add(total, line.score);
  result.total = total;
}

std::string theory_json(const std::vector<TheoryMark>& marks) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& mark : marks) {
    // A list starting with a string becomes an inner JSON array, not an object. JSON has no number
    // for NaN or infinity, hence the null.
    out.push_back({mark.question_id, std::isfinite(mark.score) ? nlohmann::json(mark.score) : nlohmann::json(nullptr),
                   mark.reason ? nlohmann::json(*mark.reason) : nlohmann::json(nullptr), mark.is_correct});
  }
  return json::dump(out);
}

asio::awaitable<void> apply_theory_marks(App& app, std::string session_id, std::vector<TheoryMark> marks,
                                         SubjectScores scores) {
  const auto row = co_await repo::get_session(app.db, session_id);
  if (!row) throw Error(std::string(kExamNotFound));
  // Without a stored result there is nothing to mark, so the marks are not saved either.
  if (!row->result_json) co_return;
  std::optional<ResultView> result;
  try {
    result = read_result(*row->result_json);
  } catch (const std::exception&) {
    // An unreadable result cannot take marks; it stays as it is.
  }
  if (!result) co_return;
  apply_marks(*result, marks, scores);
  // The saved marks are the full list as received, including those that matched no correction.
  co_await repo::save_marks(app.db, std::move(session_id), write_result(*result), theory_json(marks));
}

}  // namespace zelto::exam
