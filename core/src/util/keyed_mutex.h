#pragma once
// A table of FIFO async mutexes by key: holders of the same key take turns, different keys never
// wait for each other. An entry exists only while someone holds or waits for its key.
// Thread contract: safe from any thread; the table's own lock is held for one map step only,
// never across a wait. Lifetime: the table must outlive every guard taken from it.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/async.h"

namespace zelto::util {

class KeyedMutex {
  struct Entry {
    AsyncMutex mutex;
    std::size_t users = 0;  // holders and waiters
  };

 public:
  class Guard {
   public:
    Guard(KeyedMutex* owner, std::string key, AsyncMutex::Guard held)
        : owner_(owner), key_(std::move(key)), held_(std::move(held)) {}
    Guard(Guard&& other) noexcept
        : owner_(other.owner_),
          key_(std::move(other.key_)),
          held_(std::exchange(other.held_, std::nullopt)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    KeyedMutex* owner_;
    std::string key_;
    std::optional<AsyncMutex::Guard> held_;
  };

  KeyedMutex() = default;
  KeyedMutex(const KeyedMutex&) = delete;
  KeyedMutex& operator=(const KeyedMutex&) = delete;

  // Waits until no one else holds `key`; the key is free again when the guard goes.
  asio::awaitable<Guard> lock(std::string key);

  // Keys held or waited for, for tests.
  std::size_t size() const;
  // Holders and waiters of `key`, for tests.
  std::size_t users(const std::string& key) const;

 private:
  void release(const std::string& key);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace zelto::util
