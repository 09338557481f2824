#pragma once
// The App-level operations of the desktop's account and centre commands: the online account
// (token, service address, probe, automatic check-in), the app status, the local reset, entering
// centre mode, the centre information and the seat list.
// Thread contract: every function may be called from any task of the runtime; the App's plain
// locks are held for one copy or test only, never across a wait; service requests and the
// computer's name run on the store's blocking pool.
// Lifetime: the App must outlive every await on it; nothing is kept between calls except the
// App's own token slot, online flag, last automatic attempt and this computer's label (a minute).

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/record.h"
#include "centre_info.h"
#include "cloud/cloud.h"
#include "cloud/records.h"
#include "exam/view.h"
#include "seat_view.h"
#include "util/json.h"
#include "util/log.h"

namespace zelto::app {

namespace asio = boost::asio;

// The online service's address when the setting `apiEndpoint` is absent.
inline constexpr std::string_view kDefaultApiEndpoint = "https://api.zelto.ng/graphql";

inline constexpr std::chrono::seconds kOnlineProbeTimeout{6};
// A check-in older than this is due again even without waiting results.
inline constexpr std::chrono::seconds kCheckInMaxAge{21600};
// Automatic attempts are at least this far apart, failed ones included.
inline constexpr std::chrono::seconds kAutoCheckInSpacing{120};

// ---- the online account ----

// Whether the token slot holds a token.
bool is_signed_in(App& app);

// The stored `apiEndpoint` as it is (empty text included); the built-in address when it is
// absent or cannot be read.
asio::awaitable<std::string> api_endpoint(App& app);

// A client for the service address with a copy of the token held now. Never fails.
asio::awaitable<cloud::CloudClient> cloud_client(App& app);

// Puts the token in the slot, stores it sealed with the data key as `cloudToken`, then stores the
// student as `me`. A store failure is thrown; what was done before it stays done.
asio::awaitable<void> store_cloud_token(App& app, std::string token,
                                        const cloud::StudentDto& student);

// Whether the service answers a plain GET within 6 s (any status counts). Sets or clears the
// online flag; on an answer also stores `lastOnlineAt` (a failed write is ignored). Never fails.
asio::awaitable<bool> check_online(App& app);

// The rules of the automatic check-in: online, signed in, mode "personal" or "centre" (a centre
// set up), results waiting or the last check-in absent, unreadable or too old, and the previous
// automatic attempt at least 120 s ago. When they allow one, the attempt is recorded (before the
// check-in runs) and the result is true. Never fails.
asio::awaitable<bool> claim_auto_check_in(App& app);

// Runs `check_in(app)` (an awaitable of a report with `results_sent`) when claim_auto_check_in
// allows it. Returns the report of a check-in that ran and succeeded; nothing otherwise. A failed
// check-in is logged, never thrown.
template <class CheckIn>
auto check_in_if_due(App& app, CheckIn check_in)
    -> asio::awaitable<std::optional<typename std::invoke_result_t<CheckIn&, App&>::value_type>> {
  if (!co_await claim_auto_check_in(app)) co_return std::nullopt;
  try {
    auto report = co_await check_in(app);
    log::info(log::target::kApp, "automatic check-in: {} result(s) sent", report.results_sent);
    co_return report;
  } catch (const std::exception& e) {
    log::warn(log::target::kApp, "automatic check-in: {}", e.what());
  }
  co_return std::nullopt;
}

// ---- the app status ----

struct DeviceStatus {
  std::string device_id;
  std::string machine_label;
  std::string platform;
  std::string app_version;
};
ZELTO_JSON_RECORD(DeviceStatus, (device_id, json::key("deviceId")),
                  (machine_label, json::key("machineLabel")), platform,
                  (app_version, json::key("appVersion")))

// Set while the store refuses writes: why ("disk_full", "read_only" or "io_error") and the bytes
// still free on the disk that holds it (null when that cannot be read).
struct StoreRefusal {
  std::string reason;
  std::optional<std::int64_t> free_bytes;
};
ZELTO_JSON_RECORD(StoreRefusal, reason, (free_bytes, json::key("freeBytes")))

struct AppStatus {
  std::string mode;  // as stored; "none" when absent
  std::optional<cloud::Me> me;
  std::optional<CentreInfo> centre;  // centre mode only
  bool online = false;
  DeviceStatus device;
  bool admin_lock_on = false;
  bool locked = false;
  std::optional<exam::SessionView> exam_in_progress;  // personal mode only
  bool setup_done = false;
  std::string api_endpoint;
  std::optional<StoreRefusal> store_refuses;
};
ZELTO_JSON_RECORD(AppStatus, mode, me, centre, online, device,
                  (admin_lock_on, json::key("adminLockOn")), locked,
                  (exam_in_progress, json::key("examInProgress")),
                  (setup_done, json::key("setupDone")), (api_endpoint, json::key("apiEndpoint")),
                  (store_refuses, json::key("storeRefuses")))

// Built from the store and the App (whether the store takes writes comes from its writer, so it
// is told even while every write fails); in personal mode the open exam of surface "me" without a seat
// comes with its live timer started. The first failed store read is thrown.
asio::awaitable<AppStatus> status(App& app);

// Compact JSON, members in the record's order.
std::string serialize_status(const AppStatus& status);

// ---- local reset and centre mode ----

// Ends the account's use of this computer, holding the check-in lock throughout (so it never
// overlaps a check-in; call it without that lock held): tells the service of a personal sign-out (a failure
// is only logged), stops the session timers, ends every learner sign-in, empties the token slot
// and the unlocked flag, wipes the account's rows in one transaction (keeping packs and the
// settings `apiEndpoint` and `theme`), and forgets the opened packs. A failed mode read or wipe
// is thrown; a failed wipe leaves every row as it was.
asio::awaitable<void> forget_account(App& app);

// Records mode "centre", fetches the signed-in account's centre, stores it and whether it is
// registered to this computer (`setupDone`), and returns the fresh status. The first failure is
// thrown; settings written before it stay.
asio::awaitable<AppStatus> enter_centre_mode(App& app);

// ---- centre information and seats ----

// The stored centre with how learners reach it now; nothing when no readable centre is stored.
// A failed read of the setting is thrown.
asio::awaitable<std::optional<CentreInfo>> centre_info(App& app);

// Every seat in number order with its practice figures. A failed read is thrown.
asio::awaitable<std::vector<learner::SeatView>> seat_views(App& app);

}  // namespace zelto::app
