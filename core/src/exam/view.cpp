/*
 * Builds a session's view in two stages: the overload that takes only facts parses the answer,
 * typed and result texts, then hands them to the overload that takes ready content, which fills in
 * the fields. A caller that already holds the maps enters at the second stage and skips the
 * parsing. A stored text that raises Error while being read becomes an empty value, so one damaged
 * column does not keep the rest of the session from being shown.
 */
#include "exam/view.h"

#include <cmath>

namespace zelto::exam {
namespace {

// Damaged text and a session without answers look the same to the caller. Only Error is swallowed;
// a failed allocation still propagates.
template <class Map>
Map parse_map(std::string_view text) {
  try {
    return json::from_text<Map>(text);
  } catch (const Error&) {
    return {};
  }
}

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Absent and unreadable results both give nullopt, so a finished session can be shown with its
// final status and no result.
std::optional<ResultView> readable_result(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  try {
    return read_result(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::string write_session_view(const SessionView& view) { return json::to_text(view); }

std::string write_question_view(const QuestionView& view) { return json::to_text(view); }

AnswerMap parse_answers(std::string_view text) { return parse_map<AnswerMap>(text); }

TypedMap parse_typed(std::string_view text) { return parse_map<TypedMap>(text); }

std::string write_answers(const AnswerMap& answers) { return json::to_text(answers); }

std::string write_typed(const TypedMap& typed) { return json::to_text(typed); }

// With a duration of 3600, 3000.5 seconds elapsed leaves 599.5, while 3725.5 gives a difference of
// -125.5 and so 0.
double remaining_sec(std::string_view status, std::int64_t duration_sec, double elapsed) {
  if (status != kInProgress) return 0;
  // fmax keeps 0 when the difference is NaN.
  return std::fmax(0.0, static_cast<double>(duration_sec) - elapsed);
}

// Keeps the paper's order. The pointers are dereferenced unchecked, so the paper must hold no
// null.
std::vector<QuestionStub> question_stubs(const std::vector<const OpenQuestion*>& paper) {
  std::vector<QuestionStub> stubs;
  stubs.reserve(paper.size());
  for (const auto* q : paper) stubs.push_back({q->id, q->subject, q->kind});
  return stubs;
}

// Fields are named one by one, so anything else an OpenQuestion holds stays out of the writer's
// view unless it is added here.
QuestionView question_view(const OpenQuestion& question) {
  return QuestionView{
      .id = question.id,
      .subject = question.subject,
      .kind = question.kind,
      .text = question.text,
      .options = question.options,
      .image_url = question.image_url,
  };
}

SessionView session_view(const SessionFacts& facts, ExamConfig config, const Paper& paper,
                         double elapsed) {
  SessionContent content{
      .answers = parse_answers(facts.answers_json),
      .typed = parse_typed(facts.typed_json),
      .result = readable_result(facts.result_json),
  };
  return session_view(facts, std::move(config), paper, elapsed, std::move(content));
}

SessionView session_view(const SessionFacts& facts, ExamConfig config, const Paper& paper,
                         double elapsed, SessionContent content) {
  // Borrowed texts are copied into owned strings, so the view may outlive the row behind the
  // facts. A missing display name or username becomes an empty string, while a missing seat or
  // submission time stays absent.
  return SessionView{
      .id = std::string(facts.id),
      .config = std::move(config),
      .questions = question_stubs(paper.questions),
      .answers = std::move(content.answers),
      .typed = std::move(content.typed),
      .current = facts.current,
      .started_at = std::string(facts.started_at),
      .duration_sec = facts.duration_sec,
      .remaining_sec = remaining_sec(facts.status, facts.duration_sec, elapsed),
      .status = std::string(facts.status),
      .submitted_at = owned(facts.submitted_at),
      .result = std::move(content.result),
      .display_name = std::string(facts.display_name.value_or("")),
      .username = std::string(facts.username.value_or("")),
      .seat_id = owned(facts.seat_id),
      .corrections_need_internet = false,
      .seq = facts.seq,
  };
}

}  // namespace zelto::exam
