/*
 * Moves question packs between the online service, the sealed local store and the picture folder.
 * A download asks the service for the pack, seals it under a fresh key in pack_contents, stores
 * it, drops the opened copy held in the live state, then opens the stored questions to learn which
 * pictures to fetch. Errors up to and including the store step reach the caller, whereas trouble
 * with opening the questions or fetching a picture leaves the stored pack in place. Blocking
 * requests and file writes run on the blocking pool, with their inputs captured by value.
 */
#include "commands/pack_commands.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <exception>
#include <fstream>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "app/app.h"
#include "cloud/ops.h"
#include "db/repo_activity.h"
#include "exam/config.h"
#include "packs/packs.h"
#include "state.h"
#include "sync/sync.h"
#include "util/async.h"
#include "util/error.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

namespace zelto::shell {

std::vector<std::string> pack_image_urls(const std::vector<packs::OpenQuestion>& questions) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> urls;
  for (const auto& question : questions) {
    // The check is also given the set of addresses seen so far, which is how a picture shared by
    // several questions is listed once.
    if (question.image_url && packs::is_new_http_url(seen, *question.image_url)) {
      urls.push_back(*question.image_url);
    }
  }
  return urls;
}

}  // namespace zelto::shell

namespace zelto::commands {
namespace {

// A view without a copy: the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string question_body(const cloud::PackQuestionDto& question) {
  packs::Body body;
  body.question = question.question;
  body.options.reserve(question.options.size());
  for (const auto& option : question.options) body.options.push_back(packs::clean_option(option));
  body.answer = question.answer;
  body.explanation = question.explanation;
  // A blank address is treated as no picture, so the stored body leaves the field unset.
  if (question.image_url && !util::trim(*question.image_url).empty())
    body.image_url = question.image_url;
  return packs::write_body(body);
}

// Writes the whole file or reports failure; a partial file is removed.
bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  {
    // The inner block closes the stream before the removal below, since Windows refuses to delete
    // a file that is still open. Flushing before success is reported brings out write errors that
    // buffering would otherwise hide.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out && out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush())
      return true;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return false;
}

// One picture: true when its file was written.
bool fetch_picture(const cloud::HttpClient& client, const std::filesystem::path& file,
                   const std::string& url) {
  cloud::BoundedAnswer answer;
  try {
    // The limit of 5,242,880 bytes (5 MiB) bounds how much one picture can take in memory, because
    // the body is held whole before it is written.
    answer = client.get_bounded(url, kMaxPictureBytes);
  } catch (const cloud::TransportError& e) {
    log::warn(log::target::kPacks, "picture {}: {}", url, e.what());
    return false;
  }
  switch (answer.outcome) {
    case cloud::BoundedAnswer::Body::NotRead:
      log::warn(log::target::kPacks, "picture {}: HTTP {}", url, cloud::status_text(answer.status));
      return false;
    case cloud::BoundedAnswer::Body::TooBig:
      log::warn(log::target::kPacks, "picture {}: too big, skipped", url);
      return false;
    case cloud::BoundedAnswer::Body::Failed:
      return false;
    case cloud::BoundedAnswer::Body::Read:
      break;
  }
  return write_file(file, answer.body);
}

}  // namespace

repo::PackContents pack_contents(const cloud::PackDto& pack, const crypto::Key& pack_key,
                                 const crypto::Key& data_key, std::string downloaded_at) {
  repo::PackContents contents;
  // Two layers of keys: the data key seals only the pack key, and the pack key seals the question
  // bodies. Reading a question therefore means opening this value first.
  contents.key_sealed = crypto::seal(data_key, pack_key.bytes());
  const auto kind = packs::parse_exam_kind(pack.exam);
  // An unknown kind throws here, before any question is sealed and before the caller stores
  // anything.
  if (!kind) throw packs::unknown_exam_kind(pack.exam);
  contents.id = pack.pack_id;
  contents.exam = std::string(exam::json_text(*kind));
  contents.subject = pack.subject;
  contents.version = pack.version;
  contents.years = pack.years;
  contents.downloaded_at = std::move(downloaded_at);
  contents.questions.reserve(pack.questions.size());
  for (const auto& question : pack.questions) {
    const std::string body = question_body(question);
    // Counts the bytes of the serialised body before sealing, so the size excludes what sealing
    // adds.
    contents.size_bytes += static_cast<std::int64_t>(body.size());
    repo::QuestionRow row;
    row.id = question.id;
    row.pack_id = pack.pack_id;
    row.subject = question.exam_subject;
    row.exam_type = question.exam_type;
    row.exam_year = question.exam_year;
    // Exactly "theory" is kept; any other type from the service, an empty one included, is stored
    // as "obj".
    row.kind = question.question_type == "theory" ? "theory" : "obj";
    row.is_ai = question.is_ai;
    row.body = crypto::seal(pack_key, bytes_of(body));
    contents.questions.push_back(std::move(row));
  }
  contents.question_count = static_cast<std::int64_t>(contents.questions.size());
  return contents;
}

std::size_t fetch_pictures(const std::filesystem::path& pictures_dir,
                           const std::vector<std::string>& urls,
                           const cloud::HttpSettings& settings) {
  std::error_code ignored;
  std::filesystem::create_directories(pictures_dir, ignored);
  // Held as an optional so that construction can fail inside the try block while the client still
  // outlives it and serves the whole loop.
  std::optional<cloud::HttpClient> client;
  try {
    client.emplace(settings);
  } catch (const std::exception&) {
    return 0;
  }
  std::size_t written = 0;
  for (const auto& url : urls) {
    const auto file = pictures_dir / packs::image_file_name(url);
    // Presence alone marks a picture as done, which is why write_file must not leave a partial
    // file behind. Skipped files are not counted: of 5 addresses with 2 present and 1 failing, the
    // result is 2.
    if (std::filesystem::exists(file, ignored)) continue;
    if (fetch_picture(*client, file, url)) ++written;
  }
  return written;
}

asio::awaitable<std::vector<packs::PackEntry>> list_packs(App& app, bool refresh) {
  // A check that fails says so: the page keeps showing the list it has and tells why nothing
  // new came (a quiet stored list would read as "no new packs").
  if (refresh && app::is_signed_in(app)) {
    auto client = co_await app::cloud_client(app);
    auto ask = [client = std::move(client), device = app.machine_id] {
      return cloud::get_catalogue(client, device);
    };
    // A failure leaves the function here, before the upsert, so the stored catalogue stays as it
    // was.
    const auto catalogue = co_await util::blocking(app.db.blocking, std::move(ask));
    co_await repo::upsert_catalogue(app.db, sync::catalogue_entries(catalogue));
  }
  co_return co_await packs::list_entries(app);
}

asio::awaitable<packs::PackEntry> download_pack_with(App& app, std::string pack_id,
                                                     cloud::HttpSettings picture_settings) {
  if (!app::is_signed_in(app)) throw Error(std::string(sync::kNeedsPassword));
  auto client = co_await app::cloud_client(app);
  auto ask = [client = std::move(client), device = app.machine_id, pack_id] {
    return cloud::get_pack(client, device, pack_id);
  };
  const cloud::PackDto pack = co_await util::blocking(app.db.blocking, std::move(ask));

  std::array<std::uint8_t, crypto::kKeyBytes> key_bytes{};
  // Each download draws a new key, so a repeated download of the same pack is sealed afresh.
  app.random.fill(key_bytes);
  const crypto::Key pack_key(key_bytes);
  // Wiped once the key object is built, so the raw bytes do not stay in the coroutine's frame
  // across the awaits below. Unlike a plain memset, this call is not optimised away.
  sodium_memzero(key_bytes.data(), key_bytes.size());
  auto contents =
      pack_contents(pack, pack_key, app.keys.data_key(), util::offset_time(app.clock.now()));
  co_await repo::store_pack(app.db, std::move(contents));
  // Comes after the store and before the questions are opened below, so that an opened copy from
  // an earlier download is not used in place of the new content.
  state::forget_open_pack(app.live, pack.pack_id);

  // The returned entry is built from the stored row, not from the service's answer.
  const auto row = co_await repo::get_pack(app.db, pack_id);
  if (!row) throw Error("pack vanished");

  std::vector<std::string> urls;
  try {
    const auto opened = co_await packs::open_questions(app, pack_id);
    urls = shell::pack_image_urls(opened->questions);
  } catch (const std::exception&) {
    // Without the opened questions there is nothing to fetch; the pack itself is stored.
  }
  if (!urls.empty()) {
    // The addresses and settings are moved into the task, so urls must not be used after this
    // point.
    auto fetch = [dir = app.pictures_dir, urls = std::move(urls),
                  settings = std::move(picture_settings)] {
      return fetch_pictures(dir, urls, settings);
    };
    const std::size_t cached = co_await util::blocking(app.db.blocking, std::move(fetch));
    if (cached > 0) log::info(log::target::kPacks, "{}: cached {} picture(s)", pack_id, cached);
  }

  const auto entry = packs::pack_entry(*row);
  co_await repo::note_activity(
      app.db, fmt::format("Downloaded {} questions for {}.", entry.questions, entry.subject),
      app.clock);
  co_return entry;
}

asio::awaitable<packs::PackEntry> download_pack(App& app, std::string pack_id) {
  const cloud::HttpSettings pictures{kPictureTimeout, {}};
  co_return co_await download_pack_with(app, std::move(pack_id), pictures);
}

asio::awaitable<void> remove_pack(App& app, std::string pack_id) {
  co_await repo::reset_pack(app.db, pack_id);
  // Follows the reset, so the opened questions are dropped only once the store has let them go; if
  // the reset throws, they stay.
  state::forget_open_pack(app.live, pack_id);
}

}  // namespace zelto::commands
