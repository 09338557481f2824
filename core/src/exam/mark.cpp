/*
 * Marks a paper against the chosen options and typed answers, and converts results to and from
 * their stored JSON. mark groups the paper by subject, builds a correction for each objective and
 * theory question, and turns the count of right answers into a weighted score. Theory answers are
 * not scored here; they are counted as pending.
 */
#include "exam/mark.h"

#include <algorithm>

#include "exam/draw.h"
#include "util/number.h"
#include "util/text.h"

namespace zelto::exam {
namespace {

// Scales 60 right answers to 100 points, so 45 right gives 75.
constexpr double kEnglishWeight = 100.0 / 60.0;

// Maps capital A to E onto 0 to 4; lower case must be folded by the caller.
std::optional<std::int64_t> letter_index(char letter) {
  if (letter < 'A' || letter > 'E') return std::nullopt;
  return letter - 'A';
}

// Subjects keep the order of their first question, which sets the order of by_subject and
// corrections.
std::vector<std::string> subjects_in_paper_order(const std::vector<const OpenQuestion*>& paper) {
  std::vector<std::string> subjects;
  for (const auto* q : paper) {
    if (std::ranges::find(subjects, q->subject) == subjects.end()) subjects.push_back(q->subject);
  }
  return subjects;
}

// A chosen option counts as incorrect when the question has no usable answer, because the
// comparison needs both values.
Correction objective_correction(const OpenQuestion& q, const AnswerMap& chosen) {
  Correction c;
  c.question_id = q.id;
  c.subject = q.subject;
  c.kind = "obj";
  c.text = q.text;
  c.options = q.options;
  c.image_url = q.image_url;
  c.explanation = q.explanation;
  c.answer = right_option(q);
  if (auto it = chosen.find(q.id); it != chosen.end()) c.user_answer = it->second;
  if (c.user_answer && c.answer && *c.user_answer == *c.answer) {
    c.status = "correct";
  } else if (c.user_answer) {
    c.status = "incorrect";
  } else {
    c.status = "unanswered";
  }
  return c;
}

// Text of nothing but whitespace counts as unanswered; otherwise the answer is kept untrimmed and
// waits for marking.
Correction theory_correction(const OpenQuestion& q, const TypedMap& typed) {
  Correction c;
  c.question_id = q.id;
  c.subject = q.subject;
  c.kind = "theory";
  c.text = q.text;
  c.image_url = q.image_url;
  c.explanation = q.explanation;
  c.status = "unanswered";
  if (auto it = typed.find(q.id); it != typed.end() && !util::trim(it->second).empty()) {
    c.typed = it->second;
    c.status = "waiting";
  }
  return c;
}

}  // namespace

std::string write_result(const ResultView& result) { return json::to_text(result); }

ResultView read_result(std::string_view text) { return json::from_text<ResultView>(text); }

double score_weight(ExamKind exam, std::string_view subject) {
  if (exam == ExamKind::Waec) return 2.0;
  return subject == kEnglish ? kEnglishWeight : 2.5;
}

// Rounds once per subject, after weighting: at 2.5 a question, 11 right is 27.5 and becomes 28.
std::int64_t subject_score(ExamKind exam, std::string_view subject, std::int64_t right) {
  return util::round_to_i64(score_weight(exam, subject) * static_cast<double>(right));
}

// Reads just the first character after trimming, in either case, so " c) " gives 2. A letter
// beyond the options gives nothing, such as E with four options.
std::optional<std::int64_t> right_option(const OpenQuestion& question) {
  if (!question.answer) return std::nullopt;
  const std::string answer = util::trim(*question.answer);
  if (answer.empty()) return std::nullopt;
  char letter = answer.front();
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  auto index = letter_index(letter);
  if (!index || *index >= static_cast<std::int64_t>(question.options.size())) return std::nullopt;
  return index;
}

std::optional<std::int64_t> option_index(std::string_view answer) {
  const std::string trimmed = util::trim(answer);
  if (trimmed.empty()) return std::nullopt;
  return letter_index(trimmed.front());
}

bool is_objective_of(std::string_view subject, const OpenQuestion& question) {
  return question.subject == subject && question.kind == "obj";
}

// Within a subject, objective corrections come before theory ones, whatever their order in the
// paper. The subject's total counts objective questions alone.
ResultView mark(ExamKind exam, const std::vector<const OpenQuestion*>& paper,
                const AnswerMap& chosen, const TypedMap& typed) {
  ResultView result;
  for (const auto& subject : subjects_in_paper_order(paper)) {
    SubjectScore line{.name = subject};
    for (const auto* q : paper) {
      if (!is_objective_of(subject, *q)) continue;
      Correction c = objective_correction(*q, chosen);
      ++line.total;
      if (c.status == "correct") {
        ++line.right;
        ++result.correct;
      } else if (c.status == "incorrect") {
        ++result.wrong;
      } else {
        ++result.unanswered;
      }
      result.corrections.push_back(std::move(c));
    }
    line.score = subject_score(exam, subject, line.right);
    for (const auto* q : paper) {
      if (q->subject != subject || q->kind != "theory") continue;
      Correction c = theory_correction(*q, typed);
      if (c.status == "waiting") ++result.theory_pending;
      result.corrections.push_back(std::move(c));
    }
    result.total += line.score;
    result.by_subject.push_back(std::move(line));
  }
  // Each subject counts for 100, including one that has only theory questions and so scores 0
  // here.
  result.out_of = 100 * static_cast<std::int64_t>(result.by_subject.size());
  return result;
}

}  // namespace zelto::exam
