#pragma once
// Competition and remote-exam records. Both tables carry the exam engine's records as JSON text,
// which is stored and returned as it is.
// Thread contract: callable from any task; the `Db` (and a clock passed in) must outlive the
// await. A read followed by a write is not atomic.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/mod.h"
#include "util/clock.h"

namespace zelto::repo {

namespace asio = boost::asio;

struct CompetitionRow {
  std::string json;               // the competition record
  std::string question_ids_json;  // the paper drawn when it was made
  bool operator==(const CompetitionRow&) const = default;
};

// A result of the signed-in account written elsewhere, as the check-in delivers it.
struct RemoteExamRow {
  std::string id;
  std::string at;  // as the online service gives it; the history's order
  std::string json;
};

// ---- competitions ----

// Newest first by createdAt; no limit.
asio::awaitable<std::vector<CompetitionRow>> list_competitions(const db::Db& db);
asio::awaitable<std::optional<CompetitionRow>> get_competition(const db::Db& db, std::string id);
asio::awaitable<void> insert_competition(const db::Db& db, std::string id, std::string status,
                                         std::string created_at, std::string json,
                                         std::string question_ids_json);
// Sets status and json together; an unknown id is a silent no-op. Returns whether a row changed.
asio::awaitable<bool> save_competition_status(const db::Db& db, std::string id, std::string status,
                                              std::string json);
// The same change only while the stored status is still `from`, tested and written in one
// statement; false when no row matched (another change or a delete got there first).
asio::awaitable<bool> save_competition_status_from(const db::Db& db, std::string id,
                                                   std::string from, std::string status,
                                                   std::string json);
// Deletes the competition only while its status is "ready"; the number of rows deleted (0 or 1).
asio::awaitable<std::int64_t> delete_competition(const db::Db& db, std::string id);

// ---- remote exams ----

asio::awaitable<std::optional<std::string>> get_remote_exam(const db::Db& db, std::string id);
// The json of at most `limit` rows, greatest `at` first.
asio::awaitable<std::vector<std::string>> recent_remote_exams(const db::Db& db, std::int64_t limit);
// Upserts every row in one transaction, all stamped with one updatedAt; all or nothing. A later
// row with the same id wins.
asio::awaitable<void> store_remote_exams(const db::Db& db, std::vector<RemoteExamRow> rows,
                                         const util::Clock& clock = util::system_clock());

}  // namespace zelto::repo
