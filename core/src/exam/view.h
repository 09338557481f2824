#pragma once
// The views of a session that both front-ends receive, built from a session's stored data, its
// loaded paper and the elapsed time. Plain values and pure functions; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exam/config.h"
#include "exam/mark.h"
#include "exam/paper.h"
#include "util/json.h"

namespace zelto::exam {

inline constexpr std::string_view kInProgress = "in_progress";

struct QuestionStub {
  std::string id;
  std::string subject;
  std::string kind;

  bool operator==(const QuestionStub&) const = default;
};

ZELTO_JSON_RECORD(QuestionStub, id, subject, kind)

// One question as shown to the writer: never its answer or explanation.
struct QuestionView {
  std::string id;
  std::string subject;
  std::string kind;
  std::string text;
  std::vector<std::string> options;
  std::optional<std::string> image_url;

  bool operator==(const QuestionView&) const = default;
};

ZELTO_JSON_RECORD(QuestionView, id, subject, kind, text, options,
                  (image_url, json::key("imageUrl")))

struct SessionView {
  std::string id;
  ExamConfig config;
  std::vector<QuestionStub> questions;
  AnswerMap answers;
  TypedMap typed;
  std::int64_t current = 0;
  std::string started_at;
  std::int64_t duration_sec = 0;
  double remaining_sec = 0;
  std::string status;
  std::optional<std::string> submitted_at;
  std::optional<ResultView> result;
  std::string display_name;
  std::string username;
  std::optional<std::string> seat_id;
  bool corrections_need_internet = false;
  // The highest choice number the session keeps: a page opening it numbers on from there.
  std::int64_t seq = 0;
};

ZELTO_JSON_RECORD(SessionView, id, config, questions, answers, typed, current,
                  (started_at, json::key("startedAt")), (duration_sec, json::key("durationSec")),
                  (remaining_sec, json::key("remainingSec")), status,
                  (submitted_at, json::key("submittedAt")), result,
                  (display_name, json::key("displayName")), username,
                  (seat_id, json::key("seatId")),
                  (corrections_need_internet, json::key("correctionsNeedInternet")), seq)

// The stored columns of a session that a view shows; borrowed, not owned.
struct SessionFacts {
  std::string_view id;
  std::string_view answers_json;
  std::string_view typed_json;
  std::int64_t current = 0;
  std::string_view started_at;
  std::int64_t duration_sec = 0;
  std::string_view status;
  std::optional<std::string_view> submitted_at;
  std::optional<std::string_view> result_json;
  std::optional<std::string_view> display_name;
  std::optional<std::string_view> username;
  std::optional<std::string_view> seat_id;
  std::int64_t seq = 0;
};

// Compact JSON, all seventeen keys in field order.
std::string write_session_view(const SessionView& view);
// Compact JSON {"id","subject","kind","text","options","imageUrl"}.
std::string write_question_view(const QuestionView& view);

// The stored answer maps; unreadable text gives the empty map.
AnswerMap parse_answers(std::string_view text);
TypedMap parse_typed(std::string_view text);
// Compact JSON objects (key order free).
std::string write_answers(const AnswerMap& answers);
std::string write_typed(const TypedMap& typed);

// Seconds left: max(0, duration − elapsed) while in progress, else 0.
double remaining_sec(std::string_view status, std::int64_t duration_sec, double elapsed);

std::vector<QuestionStub> question_stubs(const std::vector<const OpenQuestion*>& paper);
// The question as shown, its picture address still the stored one.
QuestionView question_view(const OpenQuestion& question);

// The answers and the result of a session, already read from its texts.
struct SessionContent {
  AnswerMap answers;
  TypedMap typed;
  std::optional<ResultView> result;
};

// The view of a session whose configuration is read and paper loaded; `elapsed` is the live
// timer's seconds, or the stored time used when it has none.
SessionView session_view(const SessionFacts& facts, ExamConfig config, const Paper& paper,
                         double elapsed);
// The same view from content the caller already holds; the facts' answer, typed and result texts
// are not read.
SessionView session_view(const SessionFacts& facts, ExamConfig config, const Paper& paper,
                         double elapsed, SessionContent content);

}  // namespace zelto::exam
