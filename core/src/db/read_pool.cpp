// Read connections: the pool the blocking work borrows from, and the shelves of the threads that
// read where they are asked.
// Thread contract: any thread takes and gives back; a taker of the pool waits while none is idle,
// a taker of the shelves never waits.

#include <atomic>

#include "db/mod.h"

namespace zelto::db {

ReadPool::ReadPool(std::vector<Connection> connections) : idle_(std::move(connections)) {}

std::size_t ReadPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t ReadPool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

Connection take_reader(ReadPool& pool) {
  std::unique_lock lock(pool.mutex_);
  ++pool.waiting_;
  pool.available_.wait(lock, [&] { return !pool.idle_.empty(); });
  --pool.waiting_;
  Connection conn = std::move(pool.idle_.back());
  pool.idle_.pop_back();
  return conn;
}

void give_back_reader(ReadPool& pool, Connection conn) {
  {
    std::lock_guard lock(pool.mutex_);
    pool.idle_.push_back(std::move(conn));
  }
  pool.available_.notify_one();
}

LocalReaders::Shelf& LocalReaders::shelf() {
  static std::atomic<std::size_t> next_thread{0};
  thread_local const std::size_t thread_number = next_thread++;
  return shelves_[thread_number % kShelves];
}

Connection LocalReaders::take() {
  Shelf& mine = shelf();
  {
    std::lock_guard lock(mine.mutex);
    if (!mine.idle.empty()) {
      Connection conn = std::move(mine.idle.back());
      mine.idle.pop_back();
      return conn;
    }
  }
  // Opened outside the lock: opening reads the file, and other takers need not wait for it.
  auto conn = with_context("open read conn", [&] { return Connection::open(path_); });
  configure_connection(conn, true);
  ++opened_;
  return conn;
}

void LocalReaders::give_back(Connection conn) {
  Shelf& mine = shelf();
  std::lock_guard lock(mine.mutex);
  mine.idle.push_back(std::move(conn));
}

std::size_t LocalReaders::opened() const { return opened_.load(); }

}  // namespace zelto::db
