#pragma once
// Marking a paper into a result, and the result records with their JSON forms.
// Plain values and pure functions; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <vector>

#include "exam/config.h"
#include "exam/paper.h"
#include "util/json.h"

namespace zelto::exam {

using AnswerMap = std::map<std::string, std::int64_t>;
using TypedMap = std::map<std::string, std::string>;

struct SubjectScore {
  std::string name;
  std::int64_t right = 0;
  std::int64_t total = 0;
  std::int64_t score = 0;

  bool operator==(const SubjectScore&) const = default;
};

ZELTO_JSON_RECORD(SubjectScore, name, right, total, score)

struct Correction {
  std::string question_id;
  std::string subject;
  std::string kind;
  std::string text;
  std::vector<std::string> options;
  std::optional<std::string> image_url;
  std::optional<std::int64_t> answer;
  std::optional<std::string> explanation;
  std::optional<std::int64_t> user_answer;
  std::optional<std::string> typed;
  std::string status;  // "correct", "incorrect", "unanswered", "waiting" or "marked"
  std::optional<double> score;
  std::optional<std::string> reason;

  bool operator==(const Correction&) const = default;
};

ZELTO_JSON_RECORD(Correction, (question_id, json::key("questionId")), subject, kind, text,
                  (options, json::required),
                  (image_url, json::key("imageUrl")), answer, explanation,
                  (user_answer, json::key("userAnswer")), typed, status, score, reason)

struct ResultView {
  std::vector<SubjectScore> by_subject;
  std::int64_t total = 0;
  std::int64_t out_of = 0;
  std::int64_t correct = 0;
  std::int64_t wrong = 0;
  std::int64_t unanswered = 0;
  std::int64_t theory_pending = 0;
  std::vector<Correction> corrections;

  bool operator==(const ResultView&) const = default;
};

ZELTO_JSON_RECORD(ResultView, (by_subject, json::key("bySubject"), json::required), total,
                  (out_of, json::key("outOf")), correct, wrong, unanswered,
                  (theory_pending, json::key("theoryPending")), (corrections, json::required))

// Compact JSON in member order; a non-finite score is written as null.
std::string write_result(const ResultView& result);
// Strict reading of a stored result; a malformed text throws the JSON reader's error.
ResultView read_result(std::string_view text);

// Points per right objective answer: WAEC 2.0; JAMB and AI 100/60 for "English Language",
// else 2.5.
double score_weight(ExamKind exam, std::string_view subject);

// The subject's score: weight × right, rounded half away from zero, saturated.
std::int64_t subject_score(ExamKind exam, std::string_view subject, std::int64_t right);

// The right option's index of a question: the answer's first letter after trimming, any case,
// A–E, and only when the question has that many options.
std::optional<std::int64_t> right_option(const OpenQuestion& question);

// The letter rule of corrections from the online service: trimmed, capitals A–E only, no
// option count check.
std::optional<std::int64_t> option_index(std::string_view answer);

// The question's subject is exactly `subject` and its kind exactly "obj".
bool is_objective_of(std::string_view subject, const OpenQuestion& question);

ResultView mark(ExamKind exam, const std::vector<const OpenQuestion*>& paper,
                const AnswerMap& chosen, const TypedMap& typed);

}  // namespace zelto::exam
