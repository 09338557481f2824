// Checkpoints on a thread and connection of their own.
// Thread contract: the checkpointer thread alone uses its connection; the writer thread tells it
// of commits and reads its news without waiting; the destructor stops and joins the thread.

#include "db/mod.h"
#include "util/log.h"

namespace zelto::db {

Checkpointer::Checkpointer(Connection conn, int pages) : conn_(std::move(conn)), pages_(pages) {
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
  if (wal_pages < pages_) return;
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
  }
  wanted_.notify_one();
}

std::size_t Checkpointer::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

bool Checkpointer::wants_last_step() const noexcept {
  const int uncopied = uncopied_.load(std::memory_order_relaxed);
  return uncopied >= 0 && uncopied <= kLastCheckpointStep;
}

void Checkpointer::last_step_ran() noexcept { uncopied_.store(-1, std::memory_order_relaxed); }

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
    uncopied_.store(rc == SQLITE_OK ? log_pages - copied : -1, std::memory_order_relaxed);
    lock.lock();
    ++done_;
  }
}

}  // namespace zelto::db
