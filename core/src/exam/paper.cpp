#include "exam/paper.h"

#include <unordered_set>

#include "util/json.h"

namespace zelto::exam {

std::vector<std::string> question_ids(const Paper& paper) {
  std::vector<std::string> ids;
  ids.reserve(paper.questions.size());
  for (const auto* q : paper.questions) ids.push_back(q->id);
  return ids;
}

std::string write_question_ids(const std::vector<std::string>& ids) { return json::to_text(ids); }

std::vector<std::string> read_question_ids(std::string_view text) {
  return json::from_text<std::vector<std::string>>(text);
}

Paper questions_by_id(std::vector<std::shared_ptr<const OpenedPack>> packs,
                      const std::vector<std::string>& ids) {
  std::erase(packs, nullptr);
  Paper paper;
  paper.questions.reserve(ids.size());
  std::unordered_set<std::string_view> taken;
  for (const auto& id : ids) {
    if (taken.contains(id)) continue;
    // The last pack holding the id wins, as if every pack were poured into one map in order.
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
      if (const auto* q = (*pack)->find(id)) {
        paper.questions.push_back(q);
        taken.insert(id);
        break;
      }
    }
  }
  paper.packs = std::move(packs);
  return paper;
}

const OpenQuestion* take_question(const Paper& paper, std::string_view id) {
  for (const auto* q : paper.questions) {
    if (q->id == id) return q;
  }
  return nullptr;
}

}  // namespace zelto::exam
