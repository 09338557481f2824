/*
 * Bounds concurrency by passing places along: a released place goes straight to the oldest waiter
 * if there is one and back to the free count only otherwise, so a newcomer cannot overtake the
 * queue.
 */
#include "util/async_semaphore.h"

#include <optional>

namespace zelto::util {

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  {
    std::lock_guard lock(mutex_);
    if (free_ > 0 && waiters_.empty()) {
      --free_;
      co_return Permit(this);
    }
  }
  auto park = [this](auto handler) {
    std::unique_lock lock(mutex_);
    // Tested again because a release may have come since the first check; parking without this
    // look could leave a free place and a sleeping waiter.
    if (free_ > 0 && waiters_.empty()) {
      --free_;
      lock.unlock();
      detail::Waiter<void()>(std::move(handler)).resume();
      return;
    }
    waiters_.emplace_back(std::move(handler));
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(park, asio::use_awaitable);
  // release() handed its place straight to this waiter.
  co_return Permit(this);
}

void AsyncSemaphore::release() {
  std::optional<detail::Waiter<void()>> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    next.emplace(std::move(waiters_.front()));
    waiters_.pop_front();
  }
  // Runs after the lock is gone, since the mutex is not recursive and a resumed waiter may come
  // back to this semaphore.
  std::move(*next).resume();
}

}  // namespace zelto::util
