#pragma once
// What the benchmarks that need a core share: an App over a store in a folder, with fixed keys so
// that another process opens the same store, and JAMB packs of sealed questions as a download
// stores them.
// Thread contract: called from a plain thread (never a runtime thread); the runtime outlives the App.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/record.h"
#include "crypto.h"
#include "db/repo.h"
#include "exam/exam.h"
#include "packs/packs.h"
#include "util/async.h"

namespace zelto::bench {

inline crypto::Key key_of(std::uint8_t fill) {
  std::array<std::uint8_t, crypto::kKeyBytes> bytes{};
  bytes.fill(fill);
  return crypto::Key(bytes);
}

inline std::shared_ptr<App> open_app(const std::filesystem::path& dir, util::Runtime& rt) {
  return std::make_shared<App>(db::open_store((dir / "zelto.db").string(), rt.blocking()), "bench",
                               dir, "bench", crypto::Keys(key_of(1), key_of(2)), 0,
                               util::system_clock(), util::os_random());
}

// A body of about the size the online service sends: a paragraph, four options, an explanation.
inline std::string body_text(const std::string& subject, int n) {
  packs::Body body;
  body.question = subject + " question " + std::to_string(n) +
                  ": read the passage and choose the option that best completes the sentence "
                  "\"The committee's decision was, to say the least, rather ____ given the "
                  "circumstances that had been laid before it by the chairman.\"";
  body.options = {"surprising in every respect", "entirely predictable", "quite unexpected by all",
                  "beyond any reasonable doubt"};
  body.answer = std::string(1, static_cast<char>('A' + n % 4));
  body.explanation =
      "The sentence contrasts the decision with the evidence presented, so the "
      "option expressing surprise fits the context best.";
  if (n % 10 == 0) body.image_url = "https://cdn.example/img/" + std::to_string(n) + ".png";
  return packs::write_body(body);
}

inline void store_pack(util::Runtime& rt, App& app, const std::string& subject, int count,
                       std::uint8_t key_fill) {
  const auto pack_key = key_of(key_fill);
  repo::PackContents pack;
  pack.id = packs::pack_id(exam::ExamKind::Jamb, subject);
  pack.exam = "jamb";
  pack.subject = subject;
  pack.version = "1";
  pack.years = "2010-2024";
  pack.key_sealed = crypto::seal(app.keys.data_key(), pack_key.bytes());
  pack.downloaded_at = "2026-01-01T00:00:00+00:00";
  pack.question_count = count;
  for (int n = 0; n < count; ++n) {
    repo::QuestionRow row;
    row.id = subject.substr(0, 3) + "-" + std::to_string(n);
    row.pack_id = pack.id;
    row.subject = subject;
    row.exam_type = "jamb";
    row.exam_year = std::to_string(2010 + n % 15);
    row.kind = "obj";
    const std::string text = body_text(subject, n);
    row.body = crypto::seal(pack_key, crypto::Bytes(text.begin(), text.end()));
    pack.questions.push_back(std::move(row));
  }
  rt.run_sync(repo::store_pack(app.db, std::move(pack)));
}

}  // namespace zelto::bench
