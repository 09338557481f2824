#include "db/repo_wipe.h"

#include <string_view>

namespace zelto::repo {
namespace {

// A reset that stopped part-way would hand the previous account's results to the next one, so
// the statements commit together.
constexpr std::string_view kWipeStatements[] = {
    "DELETE FROM RemoteExam",  "DELETE FROM Setting WHERE key NOT IN ('apiEndpoint', 'theme')",
    "DELETE FROM Seat",        "DELETE FROM Session",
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
