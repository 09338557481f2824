/*
 * Turns an exam configuration and the opened packs of its subjects into a paper, and works out the
 * session length. draw_paper checks the subject rules, then takes the subjects in drawing order,
 * opening a pack, selecting from it and appending the selection. Questions are not copied: the
 * lists hold pointers into OpenedPack::questions, which is why the paper also keeps the packs. The
 * random source is shared by the subjects in turn, so changing the order of shuffles changes the
 * paper a given random sequence yields.
 */
#include "exam/draw.h"

#include <algorithm>
#include <unordered_set>

#include "util/error.h"
#include "util/text.h"

namespace zelto::exam {
namespace {

using Questions = std::vector<const OpenQuestion*>;

bool is_english(std::string_view subject) { return subject == kEnglish; }

// Keeps the input order, so a result that is not shuffled afterwards stays in pack order.
template <class Keep>
Questions filter(const Questions& questions, Keep keep) {
  Questions out;
  for (const auto* q : questions) {
    if (keep(*q)) out.push_back(q);
  }
  return out;
}

// Negative n is raised to 0 before the cast; as an unsigned size, -1 would be huge and nothing
// would be cut.
void truncate(Questions& questions, std::int64_t n) {
  if (n < 0) n = 0;
  if (questions.size() > static_cast<std::size_t>(n)) questions.resize(static_cast<std::size_t>(n));
}

void append_first(Questions& to, const Questions& from, std::int64_t n) {
  const auto count = std::min(from.size(), static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
  to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
}

// The pointers refer into pack.questions, so they are valid only while that pack lives and its
// vector is unchanged.
Questions of_kind(const OpenedPack& pack, std::string_view kind) {
  Questions out;
  for (const auto& q : pack.questions) {
    if (q.kind == kind) out.push_back(&q);
  }
  return out;
}

// When the year has theory questions, they are appended whole, in pack order and without a limit.
// With no year, or a year without theory, a shuffled draw across the pack is used instead: 10
// questions for mathematics, 6 otherwise.
void add_theory(Questions& selection, const std::string& subject,
                const std::optional<std::string>& year, const OpenedPack& pack,
                util::RandomSource& random) {
  Questions theory = of_kind(pack, "theory");
  Questions chosen = year ? filter(theory, [&](const OpenQuestion& q) { return q.year == *year; })
                          : theory;
  if (!chosen.empty()) {
    selection.insert(selection.end(), chosen.begin(), chosen.end());
    return;
  }
  shuffle(theory, random);
  append_first(selection, theory, is_mathematics(subject) ? kWaecTheoryMathematics : kWaecTheory);
}

// Aims at 45 predicted and 15 plain questions, then tops up from the remaining objective ones.
// With 30 predicted and 10 plain, size is 40 and 20 more are drawn from whatever is left, of
// either sort; a small pack can still give fewer than 60.
Questions select_ai_english(const Questions& objective, util::RandomSource& random) {
  Questions predicted = filter(objective, [](const OpenQuestion& q) { return q.is_ai; });
  shuffle(predicted, random);
  truncate(predicted, kAiEnglishPredicted);

  Questions plain =
      filter(objective, [](const OpenQuestion& q) { return !q.is_ai && q.year == kAiPlainYear; });
  shuffle(plain, random);
  truncate(plain, kAiEnglishPlain);

  Questions selection = std::move(predicted);
  selection.insert(selection.end(), plain.begin(), plain.end());
  const auto size = static_cast<std::int64_t>(selection.size());
  if (size < kAiEnglishTotal) {
    // Holds views of the id texts, which belong to the pack. Matching by id rather than pointer
    // also keeps a second question with a taken id out of the fill.
    std::unordered_set<std::string_view> taken;
    for (const auto* q : selection) taken.insert(q->id);
    Questions fill = filter(objective, [&](const OpenQuestion& q) { return !taken.contains(q.id); });
    shuffle(fill, random);
    append_first(selection, fill, kAiEnglishTotal - size);
  }
  // Mixes the groups, which would otherwise appear one after the other.
  shuffle(selection, random);
  return selection;
}

Questions select_ai_other(const Questions& objective, util::RandomSource& random) {
  Questions candidates = filter(objective, [](const OpenQuestion& q) { return q.is_ai; });
  // A pack without predicted questions falls back to its whole objective list.
  if (candidates.empty()) candidates = objective;
  shuffle(candidates, random);
  truncate(candidates, kAiPerSubject);
  return candidates;
}

}  // namespace

// Returns the first failing rule, so the order of checks decides the message: two identical
// subjects for WAEC report the duplicate, not the one-subject limit. Exam kinds other than WAEC
// share the rules below it.
std::optional<std::string> check_subjects(const ExamConfig& config) {
  const auto& subjects = config.subjects;
  if (subjects.empty()) return "Pick at least one subject.";
  std::unordered_set<std::string_view> seen;
  for (const auto& s : subjects) {
    // Names are compared exactly, so spellings that differ in case count as different subjects.
    if (!seen.insert(s).second) return "A subject is picked twice.";
  }
  if (config.exam == ExamKind::Waec) {
    if (subjects.size() != 1) return "WAEC practice is one subject at a time.";
    return std::nullopt;
  }
  if (subjects.size() > kMostSubjects) return "Pick up to 4 subjects.";
  if (subjects.size() == kMostSubjects && std::ranges::none_of(subjects, is_english)) {
    return "With 4 subjects, English Language must be one of them, like in JAMB.";
  }
  return std::nullopt;
}

std::vector<std::string> drawing_order(const std::vector<std::string>& subjects) {
  std::vector<std::string> order = subjects;
  auto english = std::ranges::find_if(order, is_english);
  // Rotating instead of swapping keeps the others as picked: Physics, Biology, English Language
  // becomes English Language, Physics, Biology.
  if (english != order.end()) std::rotate(order.begin(), english, english + 1);
  return order;
}

std::string not_downloaded_text(std::string_view subject) {
  return std::string(subject) + " is not downloaded on this computer yet.";
}

std::string no_questions_text(std::string_view subject) {
  return "No " + std::string(subject) +
         " questions are on this computer for that year. Download the questions first.";
}

// Year questions keep their place ahead of the top-up. For n = 40 with 25 questions of the year,
// those 25 come first and 15 from other years follow. When the year alone suffices, the others are
// neither filtered nor shuffled, so no random bytes are spent on them.
Questions pick_questions(Questions questions, const std::optional<std::string>& year,
                         std::int64_t n, util::RandomSource& random) {
  if (!year) {
    shuffle(questions, random);
    truncate(questions, n);
    return questions;
  }
  Questions chosen = filter(questions, [&](const OpenQuestion& q) { return q.year == *year; });
  shuffle(chosen, random);
  const auto size = static_cast<std::int64_t>(chosen.size());
  if (size < n) {
    Questions others = filter(questions, [&](const OpenQuestion& q) { return q.year != *year; });
    shuffle(others, random);
    append_first(chosen, others, n - size);
  }
  truncate(chosen, n);
  return chosen;
}

Questions select_questions(ExamKind exam, const std::string& subject,
                           const std::optional<std::string>& year, bool with_theory,
                           const OpenedPack& pack, util::RandomSource& random) {
  Questions objective = of_kind(pack, "obj");
  // The AI kind takes no account of the year, and with_theory matters for WAEC alone, where theory
  // follows the objective questions.
  switch (exam) {
    case ExamKind::Jamb:
      return pick_questions(std::move(objective), year,
                            is_english(subject) ? kJambEnglish : kJambPerSubject, random);
    case ExamKind::Waec: {
      Questions selection = pick_questions(std::move(objective), year, kWaecObjective, random);
      if (with_theory) add_theory(selection, subject, year, pack, random);
      return selection;
    }
    case ExamKind::Ai:
      return is_english(subject) ? select_ai_english(objective, random)
                                 : select_ai_other(objective, random);
  }
  return {};
}

// The paper is built locally, so an error on a later subject discards what earlier ones added.
Paper draw_paper(const ExamConfig& config, const PackLookup& open_pack,
                 util::RandomSource& random) {
  if (auto failure = check_subjects(config)) throw Error(std::move(*failure));
  Paper paper;
  for (const auto& subject : drawing_order(config.subjects)) {
    auto pack = open_pack(packs::pack_id(config.exam, subject));
    if (!pack) throw Error(not_downloaded_text(subject));
    // No pack holds such a year, and it would be stored with the session as sent.
    if (config.year && config.year->size() > kLongestYear) throw Error(no_questions_text(subject));
    auto selection =
        select_questions(config.exam, subject, config.year, config.with_theory, *pack, random);
    if (selection.empty()) throw Error(no_questions_text(subject));
    paper.questions.insert(paper.questions.end(), selection.begin(), selection.end());
    // Moving the shared pointer leaves the pack itself where it is, so the question pointers just
    // appended remain valid.
    paper.packs.push_back(std::move(pack));
  }
  return paper;
}

// WAEC gets 1 hour, or 3 with theory; mathematics gets 1.5 or 4. Other kinds get 30 minutes a
// subject, so four subjects give 7200 seconds, and an empty list counts as one.
std::int64_t duration_secs(const ExamConfig& config) {
  if (config.exam == ExamKind::Waec) {
    // The emptiness check must come first, because front() on an empty vector is undefined.
    const bool maths = !config.subjects.empty() && is_mathematics(config.subjects.front());
    if (config.with_theory) return maths ? 14400 : 10800;
    return maths ? 5400 : 3600;
  }
  const auto subjects = std::max<std::int64_t>(static_cast<std::int64_t>(config.subjects.size()), 1);
  return 1800 * subjects;
}

bool is_mathematics(std::string_view subject) {
  const std::string lower = util::to_lower(subject);
  return lower == "mathematics" || lower == "further mathematics";
}

}  // namespace zelto::exam
