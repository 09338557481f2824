#include "packs/packs.h"

#include <sodium.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cmath>
#include <iterator>
#include <optional>

#include "util/async.h"
#include "util/error.h"

namespace zelto::packs {
namespace {

// The pack key opened with the data key; the opened bytes are wiped once copied into the Key.
crypto::Key open_pack_key(const App& app, const std::string& pack_id, const db::Blob& sealed) {
  auto opened = crypto::open(app.keys.data_key(), sealed);
  if (!opened) throw Error(pack_id + ": the pack key does not open on this computer");
  auto key = crypto::Key::from_bytes(*opened);
  sodium_memzero(opened->data(), opened->size());
  if (!key) throw Error("bad pack key");
  return *key;
}

// The rows' questions in row order; a row whose body does not open or is not a usable body is
// left out silently.
std::vector<OpenQuestion> open_bodies(const crypto::Key& pack_key,
                                      std::vector<repo::QuestionRow> rows) {
  std::vector<OpenQuestion> questions;
  questions.reserve(rows.size());
  for (auto& row : rows) {
    auto body = crypto::open(pack_key, row.body);
    if (!body) continue;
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
  return questions;
}

// Opening a pack's bodies is tens of milliseconds of work for thousands of questions: it runs on
// the blocking pool, never on an event-loop thread, in a few slices at once so the first opening
// of a pack stays short.
constexpr std::size_t kSliceRows = 1024;
constexpr std::size_t kMostSlices = 4;

asio::awaitable<std::shared_ptr<const OpenedPack>> open_pack_rows(
    util::BlockingExecutor pool, const crypto::Key& pack_key, std::vector<repo::QuestionRow> rows) {
  const std::size_t slices =
      std::clamp<std::size_t>((rows.size() + kSliceRows - 1) / kSliceRows, 1, kMostSlices);
  const std::size_t per_slice = (rows.size() + slices - 1) / slices;

  std::vector<util::ReplyReceiver<std::vector<OpenQuestion>>> pending;
  pending.reserve(slices);
  for (std::size_t n = 0; n < slices; ++n) {
    const auto first = std::min(rows.size(), n * per_slice);
    const auto last = std::min(rows.size(), first + per_slice);
    const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = rows.begin() + static_cast<std::ptrdiff_t>(last);
    std::vector<repo::QuestionRow> slice(std::make_move_iterator(begin),
                                         std::make_move_iterator(end));
    auto reply = util::make_reply<std::vector<OpenQuestion>>();
    auto work = [key = pack_key, slice = std::move(slice),
                 sender = std::move(reply.first)]() mutable {
      sender.fulfil([&] { return open_bodies(key, std::move(slice)); });
    };
    asio::post(pool, std::move(work));
    pending.push_back(std::move(reply.second));
  }

  std::vector<OpenQuestion> questions;
  questions.reserve(rows.size());
  for (auto& slice : pending) {
    auto opened = co_await slice.receive();
    std::move(opened.begin(), opened.end(), std::back_inserter(questions));
  }
  co_return make_opened_pack(std::move(questions));
}

}  // namespace

asio::awaitable<std::shared_ptr<const OpenedPack>> open_questions(App& app, std::string pack_id) {
  auto cached = app.live.open_packs.lookup(pack_id);
  if (cached.value) co_return cached.value;
  auto turn = co_await app.pack_openings.lock(pack_id);
  // The opener before this one may have cached the pack meanwhile.
  cached = app.live.open_packs.lookup(pack_id);
  if (cached.value) co_return cached.value;

  auto row = co_await repo::get_pack(app.db, pack_id);
  if (!row) throw Error(pack_id + " is not on this computer");
  if (!row->key_sealed) throw Error(pack_id + " is not downloaded");
  const crypto::Key key = open_pack_key(app, pack_id, *row->key_sealed);

  auto rows = co_await repo::pack_questions(app.db, pack_id);
  auto opened = co_await open_pack_rows(app.db.blocking, key, std::move(rows));
  // A forget since the lookup (a download or removal) keeps this list out of the cache.
  co_return app.live.open_packs.offer(pack_id, cached.generation, std::move(opened));
}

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
    entry.status = row.latest_version && *row.latest_version != row.version ? "update" : "ready";
    entry.questions = row.question_count;
    bytes = row.size_bytes;
  } else {
    entry.status = "download";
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
