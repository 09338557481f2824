#pragma once
// The app status and sending commands: the status every screen is drawn from, the online
// probe (with the automatic check-in when due), the service address, the check-in on demand
// and the state of sending.
// Thread contract: each body runs as its own command task; check-ins wait on the App's
// check-in lock; the reads may interleave with writes.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/record.h"
#include "commands/check_in_report.h"
#include "sync/sync.h"
#include "util/json.h"

namespace zelto::commands {

namespace asio = boost::asio;

inline constexpr std::int64_t kSyncInfoActivityLines = 30;

struct OnlineProbe {
  bool online = false;
  bool synced = false;  // an automatic check-in was due, ran and succeeded
};
ZELTO_JSON_RECORD(OnlineProbe, online, synced)

struct ActivityLine {
  std::string at;
  std::string text;
};
ZELTO_JSON_RECORD(ActivityLine, at, text)

struct SyncInfo {
  std::optional<std::string> last_online_at;
  std::int64_t results_waiting = 0;
  std::int64_t usage_waiting = 0;
  std::vector<ActivityLine> activity;  // newest first
};
ZELTO_JSON_RECORD(SyncInfo, (last_online_at, json::key("lastOnlineAt")),
                  (results_waiting, json::key("resultsWaiting")),
                  (usage_waiting, json::key("usageWaiting")), activity)

asio::awaitable<app::AppStatus> app_status(App& app);
asio::awaitable<OnlineProbe> probe_online(App& app);
// Only addresses that start with "https://" (after trimming) are stored.
asio::awaitable<void> set_api_endpoint(App& app, std::string endpoint);
asio::awaitable<sync::CheckInReport> check_in(App& app);
asio::awaitable<SyncInfo> sync_info(App& app);

}  // namespace zelto::commands
