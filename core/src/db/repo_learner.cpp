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

}  // namespace

asio::awaitable<CentreSettings> centre_settings(const db::Db& db) {
  auto work = [](db::Connection& conn) {
    return db::in_transaction(conn, [&] {
      auto& kept = conn.kept();
      kept.revalidate(conn.data_version());
      if (const auto* settings = kept.find<CentreSettings>(kCentreKey)) return *settings;
      return kept.keep(std::string(kCentreKey), read_centre_settings(conn));
    });
  };
  co_return co_await db::read_here(db, std::move(work));
}

asio::awaitable<std::shared_ptr<const LearnerFacts>> learner_facts(const db::Db& db,
                                                                   std::string seat_id,
                                                                   std::string surface) {
  using Shared = std::shared_ptr<const LearnerFacts>;
  auto work = [seat_id = std::move(seat_id), surface = std::move(surface)](db::Connection& conn) {
    return db::in_transaction(conn, [&] {
      auto& kept = conn.kept();
      kept.revalidate(conn.data_version());
      // Surfaces hold no unit separator, so the key names one surface and seat.
      auto key = surface + '\x1f' + seat_id;
      if (const auto* facts = kept.find<Shared>(key)) return *facts;
      auto facts = std::make_shared<LearnerFacts>();
      facts->centre = read_centre_settings(conn);
      facts->seat = detail::read_seat(conn, seat_id);
      facts->practice = detail::read_seat_practice(conn, seat_id);
      facts->open_session = read_open_session_clock(conn, surface, seat_id);
      return kept.keep(std::move(key), Shared(std::move(facts)));
    });
  };
  co_return co_await db::read_here(db, std::move(work));
}

}  // namespace zelto::repo
