#include "db/repo_learner.h"

#include "db/repo_internal.h"

namespace zelto::repo {
namespace {

constexpr std::string_view kCentreKey = "centre";

CentreSettings read_centre_settings(db::Connection& conn) {
  return CentreSettings{detail::read_setting(conn, "mode"),
                        detail::read_setting(conn, "setupDone")};
}

// The same choice as find_open_session, reading only the clock's columns.
std::optional<OpenSessionClock> read_open_session_clock(db::Connection& conn,
                                                        std::string_view surface,
                                                        std::string_view seat_id) {
  auto stmt = conn.cached(detail::kOpenSessionClockSql);
  stmt->bind(1, surface).bind(2, seat_id);
  if (!stmt->step()) return std::nullopt;
  return OpenSessionClock{detail::row_text(*stmt, "id"), stmt->int64("durationSec"),
                          stmt->real("timeUsedSec")};
}

// The value kept under `key`, or `read(conn)` kept there when the store may have changed since.
// The header is read before the transaction, so a commit racing it only costs another read.
template <class T, class Read>
T kept_or_read(db::Connection& conn, std::string key, Read read) {
  auto& kept = conn.kept();
  const auto header = conn.wal_header();
  if (kept.current(header)) {
    if (const auto* value = kept.find<T>(key)) return *value;
  }
  return db::in_transaction(conn, [&] {
    kept.revalidate(conn.data_version(), header);
    if (const auto* value = kept.find<T>(key)) return *value;
    return kept.keep(std::move(key), read(conn));
  });
}

}  // namespace

asio::awaitable<CentreSettings> centre_settings(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    return kept_or_read<CentreSettings>(conn, std::string(kCentreKey), read_centre_settings);
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::shared_ptr<const LearnerFacts>> learner_facts(const db::Db& db,
                                                                   std::string seat_id,
                                                                   std::string surface) {
  using Shared = std::shared_ptr<const LearnerFacts>;
  auto work = [seat_id = std::move(seat_id), surface = std::move(surface)](db::Connection& conn) {
    // Surfaces hold no unit separator, so the key names one surface and seat.
    return kept_or_read<Shared>(conn, surface + '\x1f' + seat_id, [&](db::Connection& in_tx) {
      auto facts = std::make_shared<LearnerFacts>();
      facts->centre = read_centre_settings(in_tx);
      facts->seat = detail::read_seat(in_tx, seat_id);
      facts->practice = detail::read_seat_practice(in_tx, seat_id);
      facts->open_session = read_open_session_clock(in_tx, surface, seat_id);
      return Shared(std::move(facts));
    });
  };
  co_return co_await db::read_here(db, std::move(work));
}

}  // namespace zelto::repo
