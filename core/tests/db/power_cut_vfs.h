#pragma once
// A SQLite VFS that models a disk losing its power. It wraps the default VFS and becomes the
// default while it lives; for each store file (the main file, its log, a rollback journal) it
// keeps the content as last synced and the writes made since. Once the power is cut, nothing
// more reaches the modelled disk (the real files still change, so the connections go on as
// SQLite expects); restore() then writes each file back as the disk holds it when the power
// returns: what was synced, plus, when asked, a random part of the writes since.
// Syncs reach only the model, never the real disk: the test runs at memory speed, unless it asks
// for slow syncs (sync_delays). It also records each sync and each start of a log.
// Thread contract: any thread. Lifetime: create before, and destroy after, every connection.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zelto::testing {

class PowerCutVfs {
 public:
  PowerCutVfs();
  ~PowerCutVfs();
  PowerCutVfs(const PowerCutVfs&) = delete;
  PowerCutVfs& operator=(const PowerCutVfs&) = delete;

  // Which operations count towards a cut: those on every modelled file, or those on the store
  // file alone, which in WAL mode only a checkpoint writes and syncs.
  enum class Counted { Every, StoreFile };
  // The power goes off once `operations` more writes, truncations and syncs (of the modelled
  // files, or of the store file) have happened.
  void cut_after(std::uint64_t operations, Counted counted = Counted::Every);
  bool cut() const noexcept { return cut_.load(); }
  // Handles open through this VFS.
  int open_files() const noexcept { return open_.load(); }
  // Writes every modelled file back as the disk holds it after the cut, keeping each write made
  // since its last sync with probability `keep`, removes the shared-memory index, and turns the
  // power on again (no cut pending). Every handle must be closed.
  void restore(double keep, std::mt19937_64& random);

  // From now on each sync of a store file takes `store_file`, and each sync of another modelled
  // file (the log) takes `other`, as on a slow disk. What it syncs reaches the disk at its end.
  void sync_delays(std::chrono::microseconds store_file, std::chrono::microseconds other);
  struct Sync {
    std::thread::id thread;
    bool store_file;
  };
  // Syncs ended so far, in the order they ended.
  std::size_t syncs_ended() const;
  // Those from the `from`th on.
  std::vector<Sync> syncs_since(std::size_t from) const;
  // Writes at the start of a log: a new log, or a log started again from its beginning.
  std::uint64_t log_starts() const noexcept { return log_starts_.load(); }

 private:
  struct Change {
    std::int64_t offset;
    std::string data;  // written at offset; a truncation to offset when `truncate`
    bool truncate = false;
  };
  struct Modelled {
    bool store_file = false;
    bool log = false;
    bool exists = false;
    std::string synced;
    std::vector<Change> since_sync;
  };
  struct File;
  friend struct File;

  static PowerCutVfs& self(sqlite3_vfs* vfs);
  static sqlite3_vfs* real(sqlite3_vfs* vfs);
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out);
  static int remove(sqlite3_vfs* vfs, const char* name, int sync_dir);

  // Counts an operation on `file` (null: a removal) that reached the disk; true when the power is
  // still on for it.
  bool reaches_disk(const Modelled* file);
  void note(Modelled* file, Change change);
  void sync(Modelled* file);

  sqlite3_vfs vfs_;
  sqlite3_vfs* real_;
  mutable std::mutex mutex_;
  std::map<std::string, Modelled> files_;
  std::atomic<bool> cut_{false};
  std::atomic<std::uint64_t> until_cut_{UINT64_MAX};
  Counted counted_ = Counted::Every;  // under mutex_
  std::atomic<int> open_{0};
  std::atomic<std::int64_t> store_sync_us_{0};
  std::atomic<std::int64_t> other_sync_us_{0};
  std::vector<Sync> syncs_;  // under mutex_
  std::atomic<std::uint64_t> log_starts_{0};
};

}  // namespace zelto::testing
