#pragma once
// Marks of written (theory) answers, given on the online service and brought back by a check-in,
// applied to a session's stored result and kept as the session's theoryJson.
// Thread contract: apply_theory_marks runs on any runtime task (a read on the read pool, then one
// writer job; not atomic together); the rest are pure functions.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/record.h"
#include "exam/mark.h"

namespace zelto::exam {

namespace asio = boost::asio;

struct TheoryMark {
  std::string question_id;
  double score = 0;
  std::optional<std::string> reason;
  bool is_correct = false;
  bool operator==(const TheoryMark&) const = default;
};

// (subject, new whole score out of 100) pairs.
using SubjectScores = std::vector<std::pair<std::string, double>>;

// The result with the marks and subject scores applied: for each mark the first correction of its
// question takes its score, reason and status ("correct"/"marked"); theoryPending counts what
// still waits; each named subject's score is the value rounded half away from zero (saturating,
// NaN 0) and total their saturating sum.
void apply_marks(ResultView& result, const std::vector<TheoryMark>& marks, const SubjectScores& scores);

// [[questionId, score or null, reason or null, isCorrect], ...], compact.
std::string theory_json(const std::vector<TheoryMark>& marks);

// Applies the marks to the stored session and saves resultJson and theoryJson together. Fails
// with "Exam not found." without a row; a session without a readable result is left as it is.
// Store failures are thrown.
asio::awaitable<void> apply_theory_marks(App& app, std::string session_id, std::vector<TheoryMark> marks,
                                         SubjectScores scores);

}  // namespace zelto::exam
