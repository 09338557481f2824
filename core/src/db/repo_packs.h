#pragma once
// Pack and question records: the catalogue's and the downloads' Pack rows and the sealed
// Question rows of each downloaded pack.
// Thread contract: callable from any task; the `Db` must outlive the await. A stored pack's row
// and questions become visible to readers together, at its commit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mod.h"

namespace zelto::repo {

namespace asio = boost::asio;

// One Pack row. The first figures describe the contents on this computer (empty version, zero
// counts and no key when nothing is downloaded), the latest ones the catalogue's newest version.
struct PackRow {
  std::string id;
  std::string exam;
  std::string subject;
  std::string version;
  std::int64_t question_count = 0;
  std::string years;
  std::int64_t size_bytes = 0;
  std::optional<db::Blob> key_sealed;
  std::optional<std::string> downloaded_at;
  std::optional<std::string> latest_version;
  std::optional<std::int64_t> latest_count;
  std::optional<std::int64_t> latest_size;
  bool operator==(const PackRow&) const = default;
};

// One Question row, as read and as written; the body is sealed with the pack's key.
struct QuestionRow {
  std::string id;
  std::string pack_id;
  std::string subject;
  std::string exam_type;
  std::string exam_year;
  std::string kind;  // "obj" or "theory"
  bool is_ai = false;
  db::Blob body;
  std::optional<std::string> image_local;
  bool operator==(const QuestionRow&) const = default;
};

// What a catalogue entry of the online service contributes to the store.
struct CatalogueEntry {
  std::string pack_id;
  std::string exam;
  std::string subject;
  std::string version;
  std::int64_t questions = 0;
  std::string years;
  std::int64_t size_bytes = 0;
};

// A downloaded pack as it is stored: the Pack row's figures and every question.
struct PackContents {
  std::string id;
  std::string exam;
  std::string subject;
  std::string version;
  std::string years;
  std::vector<QuestionRow> questions;
  std::optional<db::Blob> key_sealed;
  std::optional<std::string> downloaded_at;
  std::int64_t question_count = 0;
  std::int64_t size_bytes = 0;
};

// Strict mappers of "SELECT *" rows by column name; a value of the wrong storage class throws.
PackRow pack_from_row(const db::Statement& row);
QuestionRow question_from_row(const db::Statement& row);

// Every pack, ordered by exam, then subject.
asio::awaitable<std::vector<PackRow>> list_packs(const db::Db& db);
// The pack with `id`, or nothing.
asio::awaitable<std::optional<PackRow>> get_pack(const db::Db& db, std::string id);
// The pack's questions by year, "obj" before "theory" within a year, then in download order.
asio::awaitable<std::vector<QuestionRow>> pack_questions(const db::Db& db, std::string pack_id);

// Creates or updates each entry's row in one transaction. New rows start empty; existing rows
// get only years and the latest figures. Nothing is deleted. All or nothing.
asio::awaitable<void> upsert_catalogue(const db::Db& db, std::vector<CatalogueEntry> entries);
// Replaces the pack's row figures and all its questions in one transaction; the latest figures
// become the download's own. All or nothing: on failure the earlier contents stay.
asio::awaitable<void> store_pack(const db::Db& db, PackContents pack);
// Empties the pack's contents figures, then deletes its questions; years and the latest figures
// stay. An unknown id is no error.
asio::awaitable<void> reset_pack(const db::Db& db, std::string id);

}  // namespace zelto::repo
