#pragma once
// The exam kinds and the configuration record of one exam session, with their JSON forms.
// Plain values and pure functions; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace zelto::exam {

enum class ExamKind { Jamb, Waec, Ai };

// "jamb", "waec" or "ai": the text of JSON forms, pack ids and the store.
std::string_view json_text(ExamKind kind) noexcept;
// The name shown to people, e.g. "AI Predicted JAMB 2027".
std::string_view display_name(ExamKind kind) noexcept;

struct ExamConfig {
  std::string surface;
  ExamKind exam = ExamKind::Jamb;
  std::vector<std::string> subjects;
  std::optional<std::string> year;
  bool with_theory = false;
  std::optional<std::string> competition_id;
  std::optional<std::string> competition_name;

  bool operator==(const ExamConfig&) const = default;
};

ZELTO_JSON_ENUM(ExamKind, (Jamb, "jamb"), (Waec, "waec"), (Ai, "ai"))
ZELTO_JSON_RECORD(ExamConfig, surface, exam, (subjects, json::required), year,
                  (with_theory, json::key("withTheory"), json::or_default(false)),
                  (competition_id, json::key("competitionId"), json::skip_if_none),
                  (competition_name, json::key("competitionName"), json::skip_if_none))

// Strict reading; a malformed text throws the JSON reader's error.
ExamConfig read_config(std::string_view text);
// Compact JSON in field order; the competition keys only when set.
std::string write_config(const ExamConfig& config);

}  // namespace zelto::exam

namespace zelto::packs {

// The kind whose JSON text equals `text` exactly; nothing for any other text.
std::optional<exam::ExamKind> parse_exam_kind(std::string_view text) noexcept;
// "unknown exam kind {text}".
Error unknown_exam_kind(std::string_view text);

}  // namespace zelto::packs
