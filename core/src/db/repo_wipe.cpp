#include "db/repo_wipe.h"

#include <string_view>

namespace zelto::repo {
namespace {

// A reset that stopped part-way would hand the previous account's results to the next one, so
// the statements commit together.
constexpr std::string_view kWipeStatements[] = {
    "DELETE FROM RemoteExam",  "DELETE FROM Setting WHERE key NOT IN ('apiEndpoint', 'theme')",
    "DELETE FROM Seat",        "DELETE FROM Session",
    // The service keeps the entries it stored under their numbers, so the next account's log
    // continues the chain instead of reusing them.
    "INSERT INTO UsageChainTail (id, seq, hash) SELECT 1, seq, hash FROM UsageLog WHERE true "
    "ORDER BY seq DESC LIMIT 1 ON CONFLICT (id) DO UPDATE SET seq = excluded.seq, hash = excluded.hash",
    "DELETE FROM UsageLog",    "DELETE FROM Activity",
    "DELETE FROM Competition",
};

}  // namespace

asio::awaitable<void> wipe_account_data(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    db::in_transaction(conn, [&] {
      for (auto sql : kWipeStatements) conn.exec(sql);
    });
  };
  co_await db::write(db, std::move(work));
}

}  // namespace zelto::repo
