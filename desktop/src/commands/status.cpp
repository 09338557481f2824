/*
 * Answers the status commands by combining the App's online checks with the settings, activity and
 * counters in the store. The online probe can lead to a check-in, whereas the sending summary only
 * reads.
 */
#include "commands/status.h"

#include <utility>

#include "commands/online.h"
#include "db/repo.h"
#include "usage.h"
#include "util/error.h"
#include "util/text.h"

namespace zelto::commands {

asio::awaitable<app::AppStatus> app_status(App& app) { co_return co_await app::status(app); }

asio::awaitable<OnlineProbe> probe_online(App& app) {
  OnlineProbe probe;
  probe.online = co_await app::check_online(app);
  // Offline, no check-in is tried and synced stays false. Online, synced turns true only if a
  // report came back, so online without synced is a normal result.
  if (probe.online) {
    auto run = [](App& a) { return sync::check_in(a); };
    const auto report = co_await app::check_in_if_due(app, run);
    probe.synced = report.has_value();
  }
  co_return probe;
}

asio::awaitable<void> set_api_endpoint(App& app, std::string endpoint) {
  auto address = util::trim(endpoint);
  if (!address.starts_with("https://")) throw Error("The server address must start with https://");
  co_await repo::set_setting(app.db, "apiEndpoint", std::move(address));
}

asio::awaitable<sync::CheckInReport> check_in(App& app) { co_return co_await sync::check_in(app); }

asio::awaitable<SyncInfo> sync_info(App& app) {
  const auto lines = co_await repo::recent_activity(app.db, kSyncInfoActivityLines);
  auto last_check_in = co_await repo::get_setting(app.db, "lastCheckInAt");
  auto last_online = co_await repo::get_setting(app.db, "lastOnlineAt");
  SyncInfo info;
  info.results_waiting = co_await repo::count_unsent_results(app.db);
  info.usage_waiting = co_await usage::count_unacked(app.db);
  // A recorded check-in time is used even if the last online time is later; the latter counts only
  // when there is no check-in time.
  info.last_online_at = last_check_in ? std::move(last_check_in) : std::move(last_online);
  info.activity.reserve(lines.size());
  for (const auto& line : lines) info.activity.push_back({line.at, line.text});
  co_return info;
}

}  // namespace zelto::commands
