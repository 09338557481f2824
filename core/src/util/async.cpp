#include "util/async.h"

#include <algorithm>

#include "util/log.h"

namespace zelto::util {
namespace {

unsigned logical_processors() { return std::max(1u, std::thread::hardware_concurrency()); }

asio::awaitable<void> logged(asio::awaitable<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    log::error(log::target::kCore, "task failed: {}", describe(std::current_exception()));
  }
}

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : work_(io_.get_executor()),
      blocking_(blocking_threads ? blocking_threads : std::max(8u, 2 * logical_processors())) {
  const unsigned count = workers ? workers : logical_processors();
  threads_.reserve(count);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  blocking_.stop();
  blocking_.join();
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, logged(std::move(task)), asio::detached);
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return Guard(this);
    }
  }
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        std::unique_lock lock(mutex_);
        if (!locked_) {
          // Released between the first check and suspending: take it now.
          locked_ = true;
          lock.unlock();
          detail::Waiter<void()>(std::move(handler)).resume();
          return;
        }
        waiters_.emplace_back(std::move(handler));
      },
      asio::use_awaitable);
  // unlock() handed the lock to this waiter without clearing locked_.
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  std::optional<detail::Waiter<void()>> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next.emplace(std::move(waiters_.front()));
    waiters_.pop_front();
  }
  std::move(*next).resume();
}

}  // namespace zelto::util
