#pragma once
// The request bodies of the learner API's exam routes, with their strict JSON readers, and the
// configuration a learner's start builds from its body. Plain values and pure functions; safe
// from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exam/config.h"
#include "util/json.h"

namespace zelto::exam {

// POST "/api/sessions".
struct StartReq {
  ExamKind exam = ExamKind::Jamb;
  std::vector<std::string> subjects;
  std::optional<std::string> year;
  bool with_theory = false;

  bool operator==(const StartReq&) const = default;
};

ZELTO_JSON_RECORD(StartReq, exam, (subjects, json::required), year,
                  (with_theory, json::key("withTheory"), json::or_default(false)))

// POST "/api/sessions/:id/answer".
struct AnswerReq {
  std::string question_id;
  std::optional<std::int64_t> option;
  std::optional<std::string> typed;
  std::optional<std::int64_t> current;
  // The choice's number in the exam; absent from pages that number nothing.
  std::optional<std::int64_t> seq;

  bool operator==(const AnswerReq&) const = default;
};

ZELTO_JSON_RECORD(AnswerReq, (question_id, json::key("questionId")), option, typed, current, seq)

// POST "/api/sessions/:id/goto".
struct GotoReq {
  std::int64_t index = 0;
  std::optional<std::int64_t> seq;

  bool operator==(const GotoReq&) const = default;
};

ZELTO_JSON_RECORD(GotoReq, index, seq)

// Strict readers: a missing required member, a member of the wrong type (a fraction or an
// out-of-range number for an integer, null for withTheory) or malformed JSON throws the JSON
// reader's error; unknown members are ignored.
StartReq read_start_req(std::string_view text);
AnswerReq read_answer_req(std::string_view text);
GotoReq read_goto_req(std::string_view text);

// A learner's start: surface "learn", the body's exam, subjects and year, withTheory only for
// WAEC, no competition.
ExamConfig learner_config(const StartReq& request);

}  // namespace zelto::exam
