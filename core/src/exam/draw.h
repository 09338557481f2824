#pragma once
// Drawing a paper: the subject rules, each exam kind's selection, the shuffle and the exam
// length. Pure apart from the injected random source; safe from any thread as long as the
// random source is.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exam/config.h"
#include "exam/paper.h"
#include "util/random.h"

namespace zelto::exam {

inline constexpr std::int64_t kJambPerSubject = 40;
inline constexpr std::int64_t kJambEnglish = 60;
inline constexpr std::int64_t kWaecObjective = 50;
inline constexpr std::int64_t kWaecTheory = 6;
inline constexpr std::int64_t kWaecTheoryMathematics = 10;
inline constexpr std::int64_t kAiPerSubject = 40;
inline constexpr std::int64_t kAiEnglishPredicted = 45;
inline constexpr std::int64_t kAiEnglishPlain = 15;
inline constexpr std::int64_t kAiEnglishTotal = 60;
inline constexpr std::size_t kMostSubjects = 4;
inline constexpr std::string_view kEnglish = "English Language";
inline constexpr std::string_view kAiPlainYear = "2027";
// Longer than any year a pack's questions carry, a range such as "2018 to 2019" included.
inline constexpr std::size_t kLongestYear = 32;

// The text of the first subject rule that fails, or nothing.
std::optional<std::string> check_subjects(const ExamConfig& config);

// The subjects in drawing order: "English Language" first, the others as picked.
std::vector<std::string> drawing_order(const std::vector<std::string>& subjects);

// "{subject} is not downloaded on this computer yet."
std::string not_downloaded_text(std::string_view subject);
// "No {subject} questions are on this computer for that year. Download the questions first."
std::string no_questions_text(std::string_view subject);

// One subject's questions from its opened pack (possibly none).
std::vector<const OpenQuestion*> select_questions(ExamKind exam, const std::string& subject,
                                                  const std::optional<std::string>& year,
                                                  bool with_theory, const OpenedPack& pack,
                                                  util::RandomSource& random);

// At most n questions: the year's first (shuffled), then other years' (shuffled).
std::vector<const OpenQuestion*> pick_questions(std::vector<const OpenQuestion*> questions,
                                                const std::optional<std::string>& year,
                                                std::int64_t n, util::RandomSource& random);

// The opened pack of a pack id, or null when it cannot be opened (the reason does not matter).
using PackLookup = std::function<std::shared_ptr<const OpenedPack>(const std::string& pack_id)>;

// The whole paper: subject rules, then each subject in drawing order. Throws Error with the
// rule's or the drawing's text; nothing of earlier subjects is kept then.
Paper draw_paper(const ExamConfig& config, const PackLookup& open_pack,
                 util::RandomSource& random);

// Session length in seconds.
std::int64_t duration_secs(const ExamConfig& config);

// Lower-cased by the full Unicode rules (not trimmed): "mathematics" or "further mathematics".
bool is_mathematics(std::string_view subject);

// Fisher–Yates from the last position down; each swap takes 8 random bytes as a little-endian
// unsigned number r and swaps positions i and r mod (i + 1). No rejection of the slight bias.
template <class T>
void shuffle(std::span<T> items, util::RandomSource& random) {
  if (items.size() < 2) return;
  std::vector<std::uint8_t> bytes(8 * (items.size() - 1));
  random.fill(bytes);
  const std::uint8_t* next = bytes.data();
  for (std::size_t i = items.size() - 1; i >= 1; --i, next += 8) {
    std::uint64_t r = 0;
    for (int b = 7; b >= 0; --b) r = (r << 8) | next[b];
    using std::swap;
    swap(items[i], items[r % (i + 1)]);
  }
}

template <class T>
void shuffle(std::vector<T>& items, util::RandomSource& random) {
  shuffle(std::span<T>(items), random);
}

}  // namespace zelto::exam
