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
    : blocking_(blocking_threads ? blocking_threads : std::max(8u, 2 * logical_processors())) {
  const unsigned count = workers ? workers : logical_processors();
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>();
    worker->thread = std::thread([&io = worker->io] {
      // A handler or completion that throws costs its own task only: log it and go on.
      while (!io.stopped()) {
        try {
          run_worker(io);
        } catch (...) {
          log::error(log::target::kCore, "worker handler failed: {}",
                     describe(std::current_exception()));
        }
      }
    });
    workers_.push_back(std::move(worker));
  }
}

Runtime::~Runtime() {
  for (auto& w : workers_) {
    w->guard.reset();
    w->io.stop();
  }
  for (auto& w : workers_) w->thread.join();
  blocking_.stop();
  blocking_.join();
}

// Sleeps in the reactor whenever no handler is ready: a worker costs nothing while the centre
// is quiet, and handlers posted from other threads wake it.
void Runtime::run_worker(asio::io_context& io) { io.run(); }

asio::io_context::executor_type Runtime::executor() noexcept {
  const auto index = next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
  return workers_[index]->io.get_executor();
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(executor(), logged(std::move(task)), asio::detached);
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

std::size_t AsyncMutex::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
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
