#pragma once
// The core application object: everything the running program shares, built once by lib::open
// and shared by reference counting (every task and command holds its own shared_ptr).
// Thread contract: the plain mutexes are held for one short step, never across a wait; the async
// locks and the keyed lock tables may be held across waits; the flags are relaxed atomics with
// no ordering against other data. Fields set at opening never change afterwards.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "crypto.h"
#include "db/mod.h"
#include "net_info.h"
#include "state.h"
#include "util/async.h"
#include "util/clock.h"
#include "util/keyed_mutex.h"
#include "util/random.h"

namespace zelto {

// Always made by make_shared, so detached tasks it starts can keep it alive.
struct App : std::enable_shared_from_this<App> {
  App(db::Db store, std::string machine, std::filesystem::path data, std::string app_version,
      crypto::Keys device_keys, std::uint16_t server_port, const util::Clock& wall_and_mono,
      util::RandomSource& random_source)
      : db(std::move(store)),
        machine_id(std::move(machine)),
        data_dir(std::move(data)),
        pictures_dir(data_dir / "pictures"),
        version(std::move(app_version)),
        keys(std::move(device_keys)),
        port(server_port),
        clock(wall_and_mono),
        random(random_source),
        live(wall_and_mono) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const db::Db db;
  const std::string machine_id;
  const std::filesystem::path data_dir;
  const std::filesystem::path pictures_dir;
  const std::string version;
  const crypto::Keys keys;
  const std::uint16_t port;
  // Injected so timers, lock-outs and draws are testable; the real clock and OS random otherwise.
  const util::Clock& clock;
  util::RandomSource& random;

  // Session timers, learner sign-ins and the opened-pack cache, each behind its own lock.
  state::LiveState live;

  // Filled by the centre server: how learners reach this computer.
  std::mutex network_mutex;
  std::optional<net::NetworkInfo> network;
  std::mutex firewall_mutex;
  std::optional<net::FirewallResult> firewall;
  std::mutex mdns_host_mutex;
  std::optional<std::string> mdns_host;

  // This computer's label as last found, and when (mono): the status asks for it every few
  // seconds, and finding it may start a program.
  std::mutex computer_label_mutex;
  std::optional<std::pair<std::string, util::MonoTime>> computer_label;

  std::mutex cloud_token_mutex;
  std::optional<std::string> cloud_token;

  util::AsyncMutex check_in_lock;
  std::mutex last_auto_check_in_mutex;
  std::optional<util::MonoTime> last_auto_check_in;
  util::AsyncMutex competition_lock;
  // One session's read-modify-write of its answers and position at a time, by session id.
  util::KeyedMutex session_locks;
  // One start at a time per surface and seat, so a start never misses another's new session.
  util::KeyedMutex start_locks;
  // One opening of a pack at a time, by pack id: starts that arrive together wait for the first
  // and share its questions, where each would read and open the whole pack.
  util::KeyedMutex pack_openings;
  // One sign-in at a time per seat id, so the wrong-PIN count and lock-out see every attempt.
  util::KeyedMutex sign_in_locks;
  // One admin PIN change or unlock at a time, for the same reason.
  util::AsyncMutex admin_pin_lock;

  std::atomic<bool> unlocked{false};
  std::atomic<bool> online{false};
};

}  // namespace zelto
