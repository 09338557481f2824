// Checkpoints on a thread and connection of their own.
// Thread contract: the checkpointer thread alone uses its connection; the writer thread tells it
// of commits and reads its news without waiting; the destructor stops and joins the thread.

#include <algorithm>

#include "db/mod.h"
#include "util/log.h"

namespace zelto::db {

Checkpointer::Checkpointer(Connection conn, int pages)
    : conn_(std::move(conn)), pages_(pages), restart_pages_(2 * pages) {
  thread_ = std::thread([this] { loop(); });
}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

void Checkpointer::committed(int wal_pages) noexcept {
  latest_.store(wal_pages, std::memory_order_relaxed);
  if (wal_pages < pages_.load(std::memory_order_relaxed)) return;
  // Still few enough for the writer's step: a checkpoint here would only make that step busy.
  if (wants_last_step()) return;
  {
    std::lock_guard lock(mutex_);
    if (wants_last_step()) return;  // news came meanwhile
    // Any news of a step went stale: the log grew past what the writer copies.
    copied_.store(-1, std::memory_order_relaxed);
    requested_ = true;
  }
  wanted_.notify_one();
}

std::size_t Checkpointer::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool Checkpointer::wants_last_step() const noexcept {
  const int copied = copied_.load(std::memory_order_relaxed);
  const int latest = latest_.load(std::memory_order_relaxed);
  return copied >= 0 && latest >= copied && latest - copied <= kLastCheckpointStep;
}

void Checkpointer::last_step_ran() noexcept { copied_.store(-1, std::memory_order_relaxed); }

void Checkpointer::disk_held(int wal_pages) noexcept {
  // Below a few dozen pages a checkpoint would follow nearly every commit; a disk that small
  // refuses writes whatever the log does.
  constexpr int kFewest = 32;
  const int threshold = std::max(kFewest, wal_pages / 4);
  if (threshold < pages_.load(std::memory_order_relaxed)) {
    pages_.store(threshold, std::memory_order_relaxed);
    restart_pages_.store(2 * threshold, std::memory_order_relaxed);
  }
}

void Checkpointer::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    wanted_.wait(lock, [&] { return requested_ || stopping_; });
    if (stopping_) return;
    requested_ = false;
    lock.unlock();
    // Passive: readers and the writer go on meanwhile; what it cannot copy yet waits for the
    // next request.
    int log_pages = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                             &log_pages, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
      log::warn(log::target::kDb, "checkpoint failed: {}", sqlite3_errmsg(conn_.handle()));
    lock.lock();
    // What is left counts against the log as the latest commit left it, not as this checkpoint
    // found it: the writer went on committing meanwhile. Left to the writer only when few; a
    // log shorter than what was copied has started again already.
    const int latest = latest_.load(std::memory_order_relaxed);
    if (rc == SQLITE_OK && latest >= copied && latest - copied <= kLastCheckpointStep) {
      copied_.store(copied, std::memory_order_relaxed);
      requested_ = false;
    }
    ++done_;
  }
}

}  // namespace zelto::db
