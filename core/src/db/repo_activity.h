#pragma once
// Activity lines: short sentences about what happened, the newest 200 kept, each stamped with
// the row stamp time of the moment the writer ran it.
// Thread contract: callable from any task; the `Db` and the clock must outlive the await.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/mod.h"
#include "util/clock.h"

namespace zelto::repo {

namespace asio = boost::asio;

// How many of the newest lines the table keeps.
inline constexpr std::int64_t kActivityKept = 200;

struct ActivityRow {
  std::string at;
  std::string text;
  bool operator==(const ActivityRow&) const = default;
};

// Adds a line and trims the table to the newest lines. Throws the store's error; a failed trim
// is logged and leaves the new line in place, alone or in the writer's batch.
asio::awaitable<void> add_activity(const db::Db& db, std::string text,
                                   const util::Clock& clock = util::system_clock());

// What the writers of lines call: an activity line never fails an operation, so a failure of
// add_activity is logged and dropped here. Never throws.
asio::awaitable<void> note_activity(const db::Db& db, std::string text,
                                    const util::Clock& clock = util::system_clock());

// add_activity's statements inside a writer job that does more in the same transaction.
void append_activity(db::Connection& conn, std::string_view text, const util::Clock& clock);

// note_activity inside a writer job: the line in a savepoint of its own, so that its failure,
// logged and dropped, takes nothing else of the job with it. Never throws.
void note_activity_in(db::Connection& conn, std::string_view text, const util::Clock& clock);

// The newest `limit` lines, newest first.
asio::awaitable<std::vector<ActivityRow>> recent_activity(const db::Db& db, std::int64_t limit);

}  // namespace zelto::repo
