#include "exam/paper.h"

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

std::vector<const OpenQuestion*> take_questions_in_order(const std::vector<std::string>& ids,
                                                         QuestionMap by_id) {
  std::vector<const OpenQuestion*> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    const auto node = by_id.extract(id);
    if (node) out.push_back(node.mapped());
  }
  return out;
}

Paper questions_by_id(std::vector<std::shared_ptr<const OpenedPack>> packs,
                      const std::vector<std::string>& ids) {
  std::erase(packs, nullptr);
  // Only the paper's own ids go into the map, so a large pack is not walked whole; the last pack
  // holding an id wins, as if every pack were poured into the map in order.
  QuestionMap by_id;
  for (const auto& id : ids) {
    if (by_id.contains(id)) continue;
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
      if (const auto* q = (*pack)->find(id)) {
        by_id.emplace(q->id, q);
        break;
      }
    }
  }
  Paper paper;
  paper.questions = take_questions_in_order(ids, std::move(by_id));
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
