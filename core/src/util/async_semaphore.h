#pragma once
// A FIFO async counting semaphore: bounds how many tasks run a costly step at once.
// Thread contract: safe from any thread; the semaphore must outlive every permit and wait.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "util/async.h"

namespace zelto::util {

class AsyncSemaphore {
 public:
  // Held while the step runs; gives its place back when destroyed.
  class Permit {
   public:
    explicit Permit(AsyncSemaphore* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (owner_) owner_->release();
    }

   private:
    AsyncSemaphore* owner_;
  };

  explicit AsyncSemaphore(std::size_t permits) : free_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Waits (in arrival order) until a place is free.
  asio::awaitable<Permit> acquire();

 private:
  void release();

  std::mutex mutex_;
  std::size_t free_;
  std::deque<detail::Waiter<void()>> waiters_;
};

}  // namespace zelto::util
