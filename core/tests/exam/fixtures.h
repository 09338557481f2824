#pragma once
// Small packs built in code for the exam engine's tests.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "exam/paper.h"
#include "packs/content.h"

namespace zelto::exam::testing {

struct QuestionSpec {
  std::string year;
  std::string kind = "obj";
  bool is_ai = false;
  int count = 1;
};

// Questions with ids "{prefix}{n}" (n counting from 0 across the specs), four options and answer
// "B".
inline std::vector<packs::OpenQuestion> make_questions(const std::string& subject,
                                                       const std::vector<QuestionSpec>& specs,
                                                       const std::string& prefix = "q") {
  std::vector<packs::OpenQuestion> out;
  for (const auto& spec : specs) {
    for (int i = 0; i < spec.count; ++i) {
      packs::OpenQuestion q;
      q.id = prefix + std::to_string(out.size());
      q.subject = subject;
      q.kind = spec.kind;
      q.year = spec.year;
      q.text = "Question " + q.id;
      q.options = {"one", "two", "three", "four"};
      q.answer = "B";
      q.is_ai = spec.is_ai;
      out.push_back(std::move(q));
    }
  }
  return out;
}

inline std::shared_ptr<const packs::OpenedPack> make_pack(const std::string& subject,
                                                          const std::vector<QuestionSpec>& specs,
                                                          const std::string& prefix = "q") {
  return packs::make_opened_pack(make_questions(subject, specs, prefix));
}

// Eight little-endian bytes of each value: the scripted randomness of one swap each.
inline std::vector<std::uint8_t> swap_bytes(const std::vector<std::uint64_t>& values) {
  std::vector<std::uint8_t> out;
  for (auto v : values) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  return out;
}

// A paper of every question of the packs, in pack order.
inline Paper paper_of(std::vector<std::shared_ptr<const packs::OpenedPack>> packs) {
  Paper paper;
  for (const auto& pack : packs) {
    for (const auto& q : pack->questions) paper.questions.push_back(&q);
  }
  paper.packs = std::move(packs);
  return paper;
}

// The error text that `body` throws, or the empty text when it does not throw.
template <class F>
std::string error_text(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace zelto::exam::testing
