// The app status the desktop front-end decides from.
#include "app/app.h"
#include "app/internal.h"
#include "cloud/device.h"
#include "db/repo.h"
#include "exam/exam.h"

#include <sys/statvfs.h>

#include <filesystem>

namespace zelto::app {
namespace detail {

StoreFolder store_folder(const std::filesystem::path& folder) {
  StoreFolder out;
  struct statvfs fs {};
  // When the call fails the defaults go back, not read-only and free space absent, so
  // refusal_reason then rests on the refusal code alone.
  if (statvfs(folder.c_str(), &fs) != 0) return out;
  out.read_only = (fs.f_flag & ST_RDONLY) != 0;
  // f_bavail counts units of f_frsize, so 1000 blocks of 4096 bytes give 4096000; widening both
  // factors first keeps the product out of narrower arithmetic.
  out.free_bytes = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  return out;
}

std::string refusal_reason(db::WriteRefusal refusal, const StoreFolder& folder) {
  if (folder.read_only) return "read_only";
  // An absent free_bytes does not equal 0, so unknown space is not taken for a full disk.
  if (folder.free_bytes == 0 || refusal == db::WriteRefusal::disk_full) return "disk_full";
  return refusal == db::WriteRefusal::read_only ? "read_only" : "io_error";
}

}  // namespace detail
namespace {

std::optional<StoreRefusal> store_refusal(const db::Db& db) {
  const auto refusal = db.health->refusal();
  // Leaving here means the file system is examined only after a refused write.
  if (refusal == db::WriteRefusal::none) return std::nullopt;
  const auto folder = detail::store_folder(std::filesystem::path(db.path).parent_path());
  return StoreRefusal{.reason = detail::refusal_reason(refusal, folder),
                      .free_bytes = folder.free_bytes};
}

}  // namespace

asio::awaitable<AppStatus> status(App& app) {
  AppStatus out;
  out.store_refuses = store_refusal(app.db);
  out.mode = (co_await repo::get_setting(app.db, "mode")).value_or("none");
  out.me = co_await repo::get_json_setting<cloud::Me>(app.db, "me");
  // The mode is read once and the branches below share that copy, so a change of mode during a
  // later wait cannot mix them.
  const bool centre_mode = out.mode == "centre";
  const bool personal_mode = out.mode == "personal";
  if (centre_mode) out.centre = co_await centre_info(app);

  // The lock needs both settings: "1" without a stored PIN hash leaves it off, and an absent
  // lockOn does not equal "1".
  if (co_await repo::get_setting(app.db, "lockOn") == "1") {
    out.admin_lock_on = (co_await repo::get_setting(app.db, "adminPinHash")).has_value();
  }

  if (centre_mode) {
    out.setup_done = co_await repo::get_setting(app.db, "setupDone") == "1";
  } else if (personal_mode) {
    out.setup_done = is_signed_in(app);
  }

  if (personal_mode) out.exam_in_progress = co_await exam::active_session(app, "me", std::nullopt);

  out.online = app.online.load(std::memory_order_relaxed);
  auto label = co_await detail::computer_label(app);
  out.device =
      DeviceStatus{app.machine_id, std::move(label), std::string(cloud::kPlatform), app.version};
  // Needs admin_lock_on from above. The unlocked flag lives in memory and starts false, so a
  // restarted program with the lock on reports locked again.
  out.locked = out.admin_lock_on && !app.unlocked.load(std::memory_order_relaxed);
  out.api_endpoint = co_await api_endpoint(app);
  co_return out;
}

std::string serialize_status(const AppStatus& status) { return json::to_text(status); }

}  // namespace zelto::app
