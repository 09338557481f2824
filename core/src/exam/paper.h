#pragma once
// A paper: the questions of a session in paper order, pointing into the shared opened packs it
// keeps alive. Building one copies no question. Values; safe to move between threads.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "packs/content.h"

namespace zelto::exam {

using packs::OpenedPack;
using packs::OpenQuestion;

struct Paper {
  // Keeps every question below alive.
  std::vector<std::shared_ptr<const OpenedPack>> packs;
  std::vector<const OpenQuestion*> questions;
};

// The ids in paper order; duplicates stay.
std::vector<std::string> question_ids(const Paper& paper);
// The ids as a compact JSON array of strings.
std::string write_question_ids(const std::vector<std::string>& ids);
// A stored paper's ids; a malformed text throws the JSON reader's error.
std::vector<std::string> read_question_ids(std::string_view text);

// Questions by id; the keys view the questions' own ids.
using QuestionMap = std::unordered_map<std::string_view, const OpenQuestion*>;

// Walks the ids in order and takes each one's question out of the map: an id with no question
// is skipped, and an id listed twice yields its question once, at its first position.
std::vector<const OpenQuestion*> take_questions_in_order(const std::vector<std::string>& ids,
                                                         QuestionMap by_id);

// The stored ids looked up among the packs of the session's subjects, in subject order (null
// entries are packs that did not open and are skipped). A later pack wins for an id found in
// several; ids without a question are skipped; an id listed twice appears once, first place.
Paper questions_by_id(std::vector<std::shared_ptr<const OpenedPack>> packs,
                      const std::vector<std::string>& ids);

// The first question of the paper with this id, or null.
const OpenQuestion* take_question(const Paper& paper, std::string_view id);

}  // namespace zelto::exam
