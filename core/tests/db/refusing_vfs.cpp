/*
 * Puts a layer over SQLite's default VFS that can fail reads, fail writes, or act as a disk of
 * limited size. x_open pairs each wrapped file with the shared method table, whose x_read and
 * x_write consult the switches and the capacity before forwarding; the other methods only forward.
 * RefusingDisk installs the layer and sets those switches, which are static and so shared by every
 * connection opened through it.
 */
#include "db/refusing_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "db/sqlite.h"

namespace zelto::testing {
namespace {

// Static: a connection still open after the layer was uninstalled (the writer thread closes its
// own a moment later) keeps using these.
std::atomic<bool> refusing{false};
std::atomic<bool> refusing_reads{false};
std::mutex disk_mutex;
std::optional<std::uintmax_t> disk_capacity;  // under disk_mutex
std::set<std::string> disk_files;             // under disk_mutex
sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs layer{};
sqlite3_io_methods methods{};

struct File {
  // Must stay first, since SQLite's sqlite3_file pointer is cast back to File. The wrapped file
  // lies directly behind the struct.
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real(); }

int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int x_read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
  if (refusing_reads.load()) return SQLITE_IOERR_READ;
  return real(f)->pMethods->xRead(real(f), out, n, at);
}
std::uintmax_t used_locked() {
  std::uintmax_t total = 0;
  for (const auto& path : disk_files) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    // A file that has been deleted frees its space. On an error file_size returns the largest
    // uintmax_t, which must not enter the sum.
    if (!missing) total += size;
  }
  return total;
}

// Whether a write of `n` bytes at `at` finds room: only what lengthens the file takes more.
bool fits(sqlite3_file* f, int n, sqlite3_int64 at) {
  // With a capacity of 10000 and one file of 8192 bytes, 4096 bytes at offset 4096 end at 8192 and
  // fit, while the same at offset 8192 would need 12288 and are refused.
  std::lock_guard lock(disk_mutex);
  if (!disk_capacity) return true;
  sqlite3_int64 size = 0;
  if (real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK) return false;
  const sqlite3_int64 end = at + n;
  if (end <= size) return true;
  return used_locked() + static_cast<std::uintmax_t>(end - size) <= *disk_capacity;
}

int x_write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  // Only writes are refused: truncations and syncs still go through, and a truncation gives room
  // back because used_locked() measures the real files.
  if (refusing.load() || !fits(f, n, at)) return SQLITE_FULL;
  return real(f)->pMethods->xWrite(real(f), in, n, at);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int remove) {
  return real(f)->pMethods->xShmUnmap(real(f), remove);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), at, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return real(f)->pMethods->xUnfetch(real(f), at, p);
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  auto* file = reinterpret_cast<File*>(f);
  // Stays null if the open fails, which tells SQLite that there is nothing to close.
  file->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, file->real(), flags, out_flags);
  // Temporary files come with a null name and are left out of the total. The set keeps a file
  // opened by several connections from counting twice.
  if (rc == SQLITE_OK && name) {
    std::lock_guard lock(disk_mutex);
    disk_files.insert(name);
  }
  if (rc == SQLITE_OK && file->real()->pMethods) {
    // Takes the wrapped file's version, so that SQLite does not call shared-memory or fetch
    // methods it lacks.
    methods.iVersion = file->real()->pMethods->iVersion;
    file->base.pMethods = &methods;
  }
  return rc;
}

void fill_methods() {
  methods = sqlite3_io_methods{3,           x_close,          x_read,         x_write,
                               x_truncate,  x_sync,           x_file_size,    x_lock,
                               x_unlock,    x_check_reserved, x_file_control, x_sector_size,
                               x_device,    x_shm_map,        x_shm_lock,     x_shm_barrier,
                               x_shm_unmap, x_fetch,          x_unfetch};
}

}  // namespace

RefusingDisk::RefusingDisk() {
  // The library is set up as the store sets it up before anything initialises it.
  db::Connection::open(":memory:");
  // Looked up once and kept: while a layer is installed the default is the layer itself, and
  // wrapping that would make x_open call itself.
  if (!real_vfs) real_vfs = sqlite3_vfs_find(nullptr);
  if (!real_vfs) throw std::runtime_error("no default sqlite vfs");
  fill_methods();
  // Apart from xOpen, the copied entries are the default VFS's own functions, called with the
  // layer as their VFS.
  layer = *real_vfs;
  layer.zName = "zelto-refusing-disk";
  layer.szOsFile = static_cast<int>(sizeof(File)) + real_vfs->szOsFile;
  layer.xOpen = x_open;
  layer.pNext = nullptr;
  // The switches outlive each instance, so a new one must reset them, along with the capacity and
  // the files of an earlier one.
  refusing = false;
  refusing_reads = false;
  {
    std::lock_guard lock(disk_mutex);
    disk_capacity.reset();
    disk_files.clear();
  }
  if (sqlite3_vfs_register(&layer, 1) != SQLITE_OK) throw std::runtime_error("register vfs");
}

RefusingDisk::~RefusingDisk() {
  // Lifted before the layer goes, because a connection that closes later may still have to write:
  // SQLite checkpoints the log when the last connection to a WAL store closes.
  refusing = false;
  refusing_reads = false;
  {
    std::lock_guard lock(disk_mutex);
    disk_capacity.reset();
  }
  sqlite3_vfs_unregister(&layer);
  sqlite3_vfs_register(real_vfs, 1);
}

void RefusingDisk::refuse(bool on) noexcept { refusing = on; }
void RefusingDisk::refuse_reads(bool on) noexcept { refusing_reads = on; }

void RefusingDisk::capacity(std::optional<std::uintmax_t> bytes) {
  std::lock_guard lock(disk_mutex);
  // No value means no limit. A capacity below what is already used fails nothing by itself; only
  // writes that lengthen a file are then refused.
  disk_capacity = bytes;
}

std::uintmax_t RefusingDisk::used() const {
  std::lock_guard lock(disk_mutex);
  return used_locked();
}

}  // namespace zelto::testing
