#pragma once
// Question packs on this computer: opening a stored pack into its shared questions through the
// App's opened-pack cache, and the entries of the desktop's pack list.
// Thread contract: callable from any task, also for the same pack at once; the cache lock is
// taken only for the lookup and the offer, never across a store read.
// Lifetime: the App must outlive each await; an opened pack stays valid after its cache entry
// is forgotten.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "db/repo_packs.h"
#include "exam/config.h"
#include "packs/content.h"
#include "util/json.h"

namespace zelto::packs {

namespace asio = boost::asio;

// One line of the pack list.
struct PackEntry {
  std::string id;
  exam::ExamKind exam = exam::ExamKind::Jamb;
  std::string subject;
  std::string years;
  std::int64_t questions = 0;
  double size_mb = 0;
  std::string status;  // "ready", "update" or "download"

  bool operator==(const PackEntry&) const = default;
};

ZELTO_JSON_RECORD(PackEntry, id, exam, subject, years, questions, (size_mb, json::key("sizeMb")),
                  status)

// The pack's questions, from the cache or opened from the store and then cached. Throws
// "{id} is not on this computer", "{id} is not downloaded", "{id}: the pack key does not open
// on this computer", "bad pack key" or the store's error; nothing is cached after a failure.
asio::awaitable<std::shared_ptr<const OpenedPack>> open_questions(App& app, std::string pack_id);

// Megabytes with one decimal, halves away from zero.
double size_mb(std::int64_t bytes);

PackEntry pack_entry(const repo::PackRow& row);

// Every pack as a list entry, by exam, then subject.
asio::awaitable<std::vector<PackEntry>> list_entries(App& app);

}  // namespace zelto::packs
