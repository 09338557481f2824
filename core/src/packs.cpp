/*
 * Turns stored packs into readable questions and into entries for the pack list. Opening goes
 * through two keys: the data key opens the pack key, which opens each question body. The opened
 * list is cached and shared read-only, so later calls skip the database and the decryption.
 */
#include "packs.h"

#include <sodium.h>

#include <cmath>
#include <optional>

#include "util/error.h"

namespace zelto::packs {
namespace {

// The pack key opened with the data key; the opened bytes are wiped once copied into the Key.
crypto::Key open_pack_key(const App& app, const std::string& pack_id, const db::Blob& sealed) {
  auto opened = crypto::open(app.keys.data_key(), sealed);
  if (!opened) throw Error(pack_id + ": the pack key does not open on this computer");
  auto key = crypto::Key::from_bytes(*opened);
  sodium_memzero(opened->data(), opened->size());
  // Tested after the wipe, so the opened bytes are cleared even when they do not make a key.
  if (!key) throw Error("bad pack key");
  return *key;
}

}  // namespace

// A question that does not open or parse is skipped, so the pack can hold fewer questions than
// rows, or none.
std::shared_ptr<const OpenedPack> open_rows(const crypto::Key& pack_key,
                                            std::vector<repo::QuestionRow> rows) {
  std::vector<OpenQuestion> questions;
  questions.reserve(rows.size());
  for (auto& row : rows) {
    auto body = crypto::open(pack_key, row.body);
    if (!body) continue;
    // A view into `body`, valid only during this pass of the loop.
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    auto question = open_question(
        QuestionColumns{
            .id = std::move(row.id),
            .subject = std::move(row.subject),
            .kind = std::move(row.kind),
            .exam_year = std::move(row.exam_year),
            .is_ai = row.is_ai,
        },
        text);
    if (question) questions.push_back(std::move(*question));
  }
  return make_opened_pack(std::move(questions));
}

asio::awaitable<std::shared_ptr<const OpenedPack>> open_questions(App& app, std::string pack_id) {
  // The generation read here goes back with the offer below, which is how a forget in between is
  // noticed.
  auto cached = app.live.open_packs.lookup(pack_id);
  if (cached.value) co_return cached.value;

  auto row = co_await repo::get_pack(app.db, pack_id);
  if (!row) throw Error(pack_id + " is not on this computer");
  if (!row->key_sealed) throw Error(pack_id + " is not downloaded");
  const crypto::Key key = open_pack_key(app, pack_id, *row->key_sealed);

  auto rows = co_await repo::pack_questions(app.db, pack_id);
  auto opened = open_rows(key, std::move(rows));
  // A forget since the lookup (a download or removal) keeps this list out of the cache.
  co_return app.live.open_packs.offer(pack_id, cached.generation, std::move(opened));
}

// Units of 1,048,576 bytes to one decimal: 1,572,864 gives 1.5, and 50,000 gives 0.0.
double size_mb(std::int64_t bytes) {
  return std::round(static_cast<double>(bytes) / 1048576.0 * 10.0) / 10.0;
}

PackEntry pack_entry(const repo::PackRow& row) {
  PackEntry entry;
  entry.id = row.id;
  entry.exam = parse_exam_kind(row.exam).value_or(exam::ExamKind::Jamb);
  entry.subject = row.subject;
  entry.years = row.years;
  std::int64_t bytes = 0;
  if (row.downloaded_at) {
    // Any difference from the known latest version means "update", with no test of which is newer;
    // with no latest version known the pack is "ready".
    entry.status = row.latest_version && *row.latest_version != row.version ? "update" : "ready";
    entry.questions = row.question_count;
    bytes = row.size_bytes;
  } else {
    entry.status = "download";
    // Before a download the count and size come from the latest known figures, or 0 when there are
    // none.
    entry.questions = row.latest_count.value_or(0);
    bytes = row.latest_size.value_or(0);
  }
  entry.size_mb = size_mb(bytes);
  return entry;
}

asio::awaitable<std::vector<PackEntry>> list_entries(App& app) {
  auto rows = co_await repo::list_packs(app.db);
  std::vector<PackEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) entries.push_back(pack_entry(row));
  co_return entries;
}

}  // namespace zelto::packs
