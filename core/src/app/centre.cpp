// The centre's identity with how learners reach it, and the seat list.
#include "app/app.h"
#include "app/internal.h"
#include "cloud/device.h"
#include "db/repo.h"
#include "util/async.h"

namespace zelto::app {

namespace {

// A renamed computer shows its new name within this long.
constexpr std::chrono::seconds kComputerLabelMaxAge{60};

// The age is taken on the monotonic clock, so a change of the wall time neither keeps a label too
// long nor drops it early. At exactly 60 s the label already counts as too old.
std::optional<std::string> kept_label(App& app, util::MonoTime now) {
  std::lock_guard lock(app.computer_label_mutex);
  if (!app.computer_label || now - app.computer_label->second >= kComputerLabelMaxAge)
    return std::nullopt;
  return app.computer_label->first;
}

// emplace replaces the earlier pair as a whole, so a label is never paired with another label's
// time.
void keep_label(App& app, const std::string& label, util::MonoTime found_at) {
  std::lock_guard lock(app.computer_label_mutex);
  app.computer_label.emplace(label, found_at);
}

// Each slot is copied under its own lock, one at a time.
CentreReach reach_of(App& app) {
  // The App's mutexes are not copyable and no two are held together here, so no lock order has to
  // be kept.
  CentreReach reach;
  {
    std::lock_guard lock(app.network_mutex);
    reach.network = app.network;
  }
  {
    std::lock_guard lock(app.firewall_mutex);
    reach.firewall = app.firewall;
  }
  {
    std::lock_guard lock(app.mdns_host_mutex);
    reach.advertised_host = app.mdns_host;
  }
  reach.port = app.port;
  return reach;
}

}  // namespace

boost::asio::awaitable<std::string> detail::computer_label(App& app) {
  // Read before the search, so a slow search counts towards the label's age. No lock is held while
  // searching: callers that miss together each search, and the last to finish sets the slot.
  const auto now = app.clock.mono();
  auto kept = kept_label(app, now);
  if (kept) co_return std::move(*kept);
  auto find = [] { return cloud::device_name(); };
  std::string label = co_await util::blocking(app.db.blocking, std::move(find));
  keep_label(app, label, now);
  co_return label;
}

asio::awaitable<std::optional<CentreInfo>> centre_info(App& app) {
  const auto stored = co_await repo::get_setting(app.db, "centre");
  // With no centre stored, the answer comes before the slots are copied or a name is looked up.
  if (!stored) co_return std::nullopt;
  auto reach = reach_of(app);
  reach.computer = co_await detail::computer_label(app);
  co_return centre_info_from(*stored, reach);
}

asio::awaitable<std::vector<learner::SeatView>> seat_views(App& app) {
  const auto rows = co_await repo::list_seats(app.db);
  const auto stats = co_await repo::seat_practice_stats(app.db);
  co_return learner::seat_views(rows, stats);
}

}  // namespace zelto::app
