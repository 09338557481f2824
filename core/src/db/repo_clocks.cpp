/*
 * Reads the clocks of many sessions in one pass on a read connection, and saves times used through
 * the writer in bounded parts.
 */
#include "db/repo_clocks.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "db/repo_internal.h"

namespace zelto::repo {

asio::awaitable<std::vector<SessionClockRead>> session_clocks(const db::Db& db,
                                                              std::vector<std::string> ids) {
  auto work = [ids = std::move(ids)](db::Connection& conn) {
    // One transaction gives every id the same snapshot, even if the writer commits between two
    // SELECTs.
    return db::in_transaction(conn, [&] {
      std::vector<SessionClockRead> reads;
      reads.reserve(ids.size());
      for (const auto& id : ids) {
        auto stmt = conn.cached("SELECT status, durationSec FROM Session WHERE id = ?1");
        stmt->bind(1, id);
        try {
          if (!stmt->step()) {
            // A missing row still takes its place, so that reads[i] belongs to ids[i]; a repeated
            // id is simply read again.
            reads.emplace_back(std::monostate{});
            continue;
          }
          reads.emplace_back(
              SessionClock{detail::row_text(*stmt, "status"), stmt->int64("durationSec")});
        } catch (const Error& e) {
          // A failed step or column read costs only this id its clock; an error from `cached` or
          // `bind` above fails the whole call.
          reads.emplace_back(std::string(e.what()));
        }
      }
      return reads;
    });
  };
  co_return co_await db::read(db, std::move(work));
}

asio::awaitable<void> save_times_used(const db::Db& db,
                                      std::vector<std::pair<std::string, double>> times) {
  // Each part commits before the next is queued, so other writes can run in between. A failure
  // leaves earlier parts saved and later ones untried; an empty list queues nothing.
  for (std::size_t first = 0; first < times.size(); first += kTimesPerJob) {
    const auto last =
        times.begin() + static_cast<std::ptrdiff_t>(std::min(times.size(), first + kTimesPerJob));
    std::vector<std::pair<std::string, double>> part(
        std::make_move_iterator(times.begin() + static_cast<std::ptrdiff_t>(first)),
        std::make_move_iterator(last));
    auto work = [part = std::move(part)](db::Connection& conn) {
      db::in_transaction(conn, [&] {
        for (const auto& [id, seconds] : part) {
          auto stmt = conn.cached(detail::kSaveTimeUsedSql);
          stmt->bind(1, id).bind(2, seconds).run();
        }
      });
    };
    co_await db::write(db, std::move(work));
  }
}

}  // namespace zelto::repo
