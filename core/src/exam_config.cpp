/*
 * Maps exam kinds to their JSON and display names through one table, searched by kind for output
 * and by JSON name for input, and passes configurations through the JSON helpers.
 */
#include "exam_config.h"

#include <array>
#include <utility>

namespace zelto::exam {
namespace {

struct KindNames {
  ExamKind kind;
  std::string_view json;
  std::string_view display;
};

constexpr std::array<KindNames, 3> kKinds = {{
    {ExamKind::Jamb, "jamb", "JAMB"},
    {ExamKind::Waec, "waec", "WAEC"},
    {ExamKind::Ai, "ai", "AI Predicted JAMB 2027"},
}};

const KindNames& names_of(ExamKind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return k;
  }
  // A value outside the table falls back to the first entry, Jamb, so the noexcept callers have a
  // name to return.
  return kKinds.front();
}

}  // namespace

std::string_view json_text(ExamKind kind) noexcept { return names_of(kind).json; }

std::string_view display_name(ExamKind kind) noexcept { return names_of(kind).display; }

ExamConfig read_config(std::string_view text) { return json::from_text<ExamConfig>(text); }

std::string write_config(const ExamConfig& config) { return json::to_text(config); }

}  // namespace zelto::exam

namespace zelto::packs {

std::optional<exam::ExamKind> parse_exam_kind(std::string_view text) noexcept {
  // The match is exact: "waec" gives Waec, "WAEC" gives nothing.
  for (const auto& k : exam::kKinds) {
    if (k.json == text) return k.kind;
  }
  return std::nullopt;
}

Error unknown_exam_kind(std::string_view text) {
  return Error("unknown exam kind " + std::string(text));
}

}  // namespace zelto::packs
