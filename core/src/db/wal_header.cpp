#include "db/wal_header.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "db/sqlite.h"

namespace zelto::db {
namespace {

// SQLite's WAL maps its index in regions of 32 KiB; the header opens region 0.
constexpr int kRegionSize = 32 * 1024;

bool in_wal_mode(sqlite3* db) noexcept {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, FinalizeStatement> stmt(raw);
  if (rc != SQLITE_OK || sqlite3_step(stmt.get()) != SQLITE_ROW) return false;
  const auto* mode = sqlite3_column_text(stmt.get(), 0);
  return mode && std::string_view(reinterpret_cast<const char*>(mode)) == "wal";
}

}  // namespace

void WalHeaderView::attach_once(sqlite3* db) noexcept {
  if (tried_) return;
  tried_ = true;
  // Asking for the mapping of a store in another journal mode would create a -shm file for it.
  if (!in_wal_mode(db)) return;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) {
    return;
  }
  // The region is already mapped by the transaction we are in, and stays mapped until the
  // connection closes; asked for without extending it, it is only looked up.
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kRegionSize, 0, &region) != SQLITE_OK || !region) return;
  words_ = static_cast<const std::uint32_t*>(const_cast<void*>(region));
}

std::optional<WalHeader> WalHeaderView::read() const noexcept {
  if (!words_) return std::nullopt;
  // SQLite keeps two copies and a commit writes the second before the first: reading the first,
  // then the second, and finding them equal means neither was half written.
  WalHeader first{};
  WalHeader second{};
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i] = __atomic_load_n(&words_[i], __ATOMIC_RELAXED);
  }
  std::atomic_thread_fence(std::memory_order_acquire);
  for (std::size_t i = 0; i < second.size(); ++i) {
    second[i] = __atomic_load_n(&words_[first.size() + i], __ATOMIC_RELAXED);
  }
  if (first != second) return std::nullopt;
  return first;
}

}  // namespace zelto::db
