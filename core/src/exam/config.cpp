/*
 * Converts exam kinds and session configurations to text and back, leaving the JSON work to the
 * mappings declared beside the types. Parsing a kind compares against json_text, so reading and
 * writing a kind share one spelling.
 */
#include "exam/config.h"


namespace zelto::exam {

std::string_view json_text(ExamKind kind) noexcept { return json::variant_text(kind); }

std::string_view display_name(ExamKind kind) noexcept {
  switch (kind) {
    case ExamKind::Jamb:
      return "JAMB";
    case ExamKind::Waec:
      return "WAEC";
    case ExamKind::Ai:
      return "AI Predicted JAMB 2027";
  }
  return "JAMB";
}

ExamConfig read_config(std::string_view text) { return json::from_text<ExamConfig>(text); }

std::string write_config(const ExamConfig& config) { return json::to_text(config); }

}  // namespace zelto::exam

namespace zelto::packs {

std::optional<exam::ExamKind> parse_exam_kind(std::string_view text) noexcept {
  // A new kind must be added to this list too, or its text parses as nothing.
  for (auto kind : {exam::ExamKind::Jamb, exam::ExamKind::Waec, exam::ExamKind::Ai}) {
    if (exam::json_text(kind) == text) return kind;
  }
  return std::nullopt;
}

Error unknown_exam_kind(std::string_view text) {
  return Error("unknown exam kind " + std::string(text));
}

}  // namespace zelto::packs
