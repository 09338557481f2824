/*
 * Wraps SQLite's default VFS so that a power cut can be played out on the store's files. Calls on
 * an open file pass through File, which reports writes, truncations and syncs to the model: note()
 * queues a change, sync() folds the queue into the synced content, and reaches_disk() counts down
 * to the cut and turns both away afterwards. One mutex guards the per-file records and the list of
 * syncs. A round is cut_after(), work until the cut, closing every handle, then restore(), which
 * rewrites the real files from the model.
 */
#include "db/power_cut_vfs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "db/sqlite.h"

namespace zelto::testing {
namespace {

constexpr const char* kName = "power-cut";

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replays one change on a file's content. A write past the end fills the gap with zero bytes: with
// 3 bytes held, 2 bytes at offset 5 make the content 7 long, bytes 3 and 4 being zero. For a
// truncation the offset is the new size.
void apply(std::string& content, const std::string& data, std::int64_t offset, bool truncate) {
  const auto at = static_cast<std::size_t>(offset);
  if (truncate) {
    content.resize(at);
    return;
  }
  if (content.size() < at + data.size()) content.resize(at + data.size(), '\0');
  content.replace(at, data.size(), data);
}

}  // namespace

// What SQLite holds for an open file: ours, then the wrapped VFS's own file right after it.
struct PowerCutVfs::File {
  // Must stay the first member: SQLite passes a pointer to it, and of() casts that pointer back to
  // the whole File.
  sqlite3_file base;
  PowerCutVfs* owner;
  Modelled* modelled;  // null for files the model leaves alone (temporary files)

  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  static File& of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
  static sqlite3_file* real(sqlite3_file* file) { return of(file).real(); }

  static int close(sqlite3_file* file) {
    File& f = of(file);
    const int rc = f.real()->pMethods->xClose(f.real());
    // Counted down only after the wrapped close has returned, so zero open files means no real
    // handle is left when restore() rewrites them.
    --f.owner->open_;
    return rc;
  }
  static int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), data, amount, offset);
  }
  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File& f = of(file);
    if (f.modelled) {
      // SQLite writes the log's header at offset 0, so such a write marks a start. It is counted
      // even after a cut.
      if (f.modelled->log && offset == 0) ++f.owner->log_starts_;
      f.owner->note(f.modelled,
                    Change{offset, std::string(static_cast<const char*>(data), amount), false});
    }
    return f.real()->pMethods->xWrite(f.real(), data, amount, offset);
  }
  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    File& f = of(file);
    if (f.modelled) f.owner->note(f.modelled, Change{size, {}, true});
    return f.real()->pMethods->xTruncate(f.real(), size);
  }
  static int sync(sqlite3_file* file, int) {
    File& f = of(file);
    if (f.modelled) f.owner->sync(f.modelled);
    return SQLITE_OK;
  }
  static int file_size(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
  }
  static int lock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
  }
  static int unlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
  }
  static int check_reserved(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
  }
  static int file_control(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
  }
  static int sector_size(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
  }
  static int device(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
  }
  static int shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
  }
  static int shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
  static int shm_unmap(sqlite3_file* file, int remove) {
    return real(file)->pMethods->xShmUnmap(real(file), remove);
  }
  // No memory-mapped pages: every read goes through read(), after what the model saw.
  static int fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
  }
  static int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

  static const sqlite3_io_methods kMethods;
};

// SQLite uses the shared-memory methods from version 2 on, fetch and unfetch from version 3 on.
// The entries are positional and must follow the order of sqlite3_io_methods.
const sqlite3_io_methods PowerCutVfs::File::kMethods = {
    3,        close,       read,           write,        truncate,    sync,   file_size,
    lock,     unlock,      check_reserved, file_control, sector_size, device, shm_map,
    shm_lock, shm_barrier, shm_unmap,      fetch,        unfetch};

PowerCutVfs& PowerCutVfs::self(sqlite3_vfs* vfs) {
  return *static_cast<PowerCutVfs*>(vfs->pAppData);
}
sqlite3_vfs* PowerCutVfs::real(sqlite3_vfs* vfs) { return self(vfs).real_; }

namespace {

// Finding the default VFS initialises the library: the store's library settings come first, as
// they do when the program opens its store.
sqlite3_vfs* configured_default_vfs() {
  { auto first = db::Connection::open(":memory:"); }
  return sqlite3_vfs_find(nullptr);
}

}  // namespace

PowerCutVfs::PowerCutVfs() : real_(configured_default_vfs()) {
  if (!real_) throw std::runtime_error("no default sqlite vfs");
  // The copy keeps the wrapped VFS's version and path limit. pNext is SQLite's own list link, so
  // the wrapped VFS's value must not stay in it.
  vfs_ = *real_;
  vfs_.pNext = nullptr;
  vfs_.zName = kName;
  vfs_.pAppData = this;
  // SQLite allocates this many bytes per handle: our File and, right behind it, the wrapped file.
  // Without the second term the wrapped xOpen would write past the block.
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
  vfs_.xOpen = open;
  vfs_.xDelete = remove;
  // Everything else goes to the wrapped VFS with its own handle.
  vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
    return real(v)->xAccess(real(v), name, flags, out);
  };
  vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
    return real(v)->xFullPathname(real(v), name, size, out);
  };
  vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return real(v)->xDlOpen(real(v), name); };
  vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) {
    real(v)->xDlError(real(v), size, out);
  };
  vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
    return real(v)->xDlSym(real(v), handle, symbol);
  };
  vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) { real(v)->xDlClose(real(v), handle); };
  vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
    return real(v)->xRandomness(real(v), size, out);
  };
  vfs_.xSleep = [](sqlite3_vfs* v, int us) { return real(v)->xSleep(real(v), us); };
  vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
    return real(v)->xCurrentTime(real(v), out);
  };
  vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
    return real(v)->xGetLastError(real(v), size, out);
  };
  vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
    return real(v)->xCurrentTimeInt64(real(v), out);
  };
  vfs_.xSetSystemCall = [](sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
    return real(v)->xSetSystemCall(real(v), name, call);
  };
  vfs_.xGetSystemCall = [](sqlite3_vfs* v, const char* name) {
    return real(v)->xGetSystemCall(real(v), name);
  };
  vfs_.xNextSystemCall = [](sqlite3_vfs* v, const char* name) {
    return real(v)->xNextSystemCall(real(v), name);
  };
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("register vfs");
}

PowerCutVfs::~PowerCutVfs() {
  sqlite3_vfs_unregister(&vfs_);
  sqlite3_vfs_register(real_, 1);
}

int PowerCutVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
  PowerCutVfs& me = self(vfs);
  // Built in the memory SQLite allocated. SQLite calls xClose after a failed open only if pMethods
  // is set; it stays null here until the open succeeds, so the failure path closes the wrapped
  // file itself.
  File* f = new (file) File{{nullptr}, &me, nullptr};
  const int rc = me.real_->xOpen(me.real_, name, f->real(), flags, out);
  if (rc != SQLITE_OK) {
    if (f->real()->pMethods) f->real()->pMethods->xClose(f->real());
    return rc;
  }
  constexpr int kModelled = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;
  if (name && (flags & kModelled)) {
    std::lock_guard lock(me.mutex_);
    // Handles on the same path share one record. Entries are never erased and map nodes do not
    // move, so the pointer kept in each File stays valid as other files are added.
    auto [it, added] = me.files_.try_emplace(name);
    // A file first seen while the power is on holds what the disk holds; one made in the dark
    // never reached the disk.
    if (added && !me.cut_) {
      it->second.exists = true;
      it->second.synced = read_whole(name);
    }
    // Brings back a file that remove() had reset, now with empty content. After the cut the flag
    // is left alone, so restore() deletes a file that did not exist when the power went.
    if (!me.cut_) it->second.exists = true;
    if (flags & SQLITE_OPEN_MAIN_DB) it->second.store_file = true;
    if (flags & SQLITE_OPEN_WAL) it->second.log = true;
    f->modelled = &it->second;
  }
  f->base.pMethods = &File::kMethods;
  ++me.open_;
  return SQLITE_OK;
}

int PowerCutVfs::remove(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  PowerCutVfs& me = self(vfs);
  {
    std::lock_guard lock(me.mutex_);
    const auto found = me.files_.find(name);
    // A removal takes effect at once, without waiting for a sync. After the cut the record is
    // kept, so restore() writes the file back although the real one is gone.
    if (found != me.files_.end() && me.reaches_disk(nullptr)) {
      found->second = Modelled{};
    }
  }
  return me.real_->xDelete(me.real_, name, sync_dir);
}

// Callers hold mutex_. The operation that brings the count to zero still lands: after cut_after(3)
// the third counted operation reaches the disk and sets cut_, and the fourth gets false. With
// Counted::StoreFile, log writes before the cut land without being counted.
bool PowerCutVfs::reaches_disk(const Modelled* file) {
  if (cut_) return false;
  const bool counts = counted_ == Counted::Every || (file && file->store_file);
  if (counts && --until_cut_ == 0) cut_ = true;
  return true;
}

void PowerCutVfs::note(Modelled* file, Change change) {
  std::lock_guard lock(mutex_);
  if (reaches_disk(file)) file->since_sync.push_back(std::move(change));
}

void PowerCutVfs::sync(Modelled* file) {
  // Outside the lock: syncs of several files overlap, as a disk's do.
  const auto delay = file->store_file ? store_sync_us_.load() : other_sync_us_.load();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
  std::lock_guard lock(mutex_);
  syncs_.push_back(Sync{std::this_thread::get_id(), file->store_file});
  if (!reaches_disk(file)) return;
  // Replayed in the order written, so where two writes overlap the later one wins.
  for (const Change& c : file->since_sync) apply(file->synced, c.data, c.offset, c.truncate);
  file->since_sync.clear();
}

void PowerCutVfs::sync_delays(std::chrono::microseconds store_file,
                              std::chrono::microseconds other) {
  store_sync_us_ = store_file.count();
  other_sync_us_ = other.count();
}

std::size_t PowerCutVfs::syncs_ended() const {
  std::lock_guard lock(mutex_);
  return syncs_.size();
}

std::vector<PowerCutVfs::Sync> PowerCutVfs::syncs_since(std::size_t from) const {
  std::lock_guard lock(mutex_);
  if (from >= syncs_.size()) return {};
  return {syncs_.begin() + static_cast<std::ptrdiff_t>(from), syncs_.end()};
}

void PowerCutVfs::cut_after(std::uint64_t operations, Counted counted) {
  std::lock_guard lock(mutex_);
  until_cut_ = operations;
  counted_ = counted;
  // Zero needs its own case: reaches_disk() decrements before it compares, so a count of 0 would
  // wrap round to UINT64_MAX instead of cutting.
  if (operations == 0) cut_ = true;
}

void PowerCutVfs::restore(double keep, std::mt19937_64& random) {
  std::lock_guard lock(mutex_);
  // An open connection would go on with cached pages and a log index that no longer match the
  // rewritten files.
  if (open_ != 0) throw std::logic_error("restore with files open");
  std::bernoulli_distribution kept(keep);
  for (auto& [path, file] : files_) {
    // The index describes the log as the connections left it; SQLite rebuilds it from the log when
    // it is missing.
    std::filesystem::remove(path + "-shm");
    if (!file.exists) {
      std::filesystem::remove(path);
      continue;
    }
    for (const Change& c : file.since_sync) {
      // Each change is drawn on its own, so a later one may survive where an earlier one is lost.
      // The kept ones become part of synced, so the next round's model starts from what is written
      // out here.
      if (keep > 0 && kept(random)) apply(file.synced, c.data, c.offset, c.truncate);
    }
    file.since_sync.clear();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.synced.data(), static_cast<std::streamsize>(file.synced.size()));
    if (!out) throw std::runtime_error("restore " + path);
  }
  cut_ = false;
  until_cut_ = UINT64_MAX;
  counted_ = Counted::Every;
}

}  // namespace zelto::testing
