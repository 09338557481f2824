#pragma once
// Async building blocks on Boost.Asio coroutines: the task runtime, blocking work, a bounded
// many-to-one channel, a one-shot reply and a FIFO async mutex.
// Thread contract: every type here is safe to use from any thread; an object must outlive every
// await on it. Pending waits are not cancellable: they end when their counterpart acts.

#include <atomic>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/error.h"

namespace zelto::util {

namespace asio = boost::asio;

using BlockingExecutor = asio::thread_pool::executor_type;

// ---------------------------------------------------------------------------------------------
// Runtime: N worker threads, each running its own io_context, plus a pool for blocking work.
// A task stays on the worker it was started on; new tasks are dealt out round-robin. (One
// context per thread avoids waking a sleeping sibling for every handler posted from another
// thread, which costs more here than a store write.)
// Lifetime: destroying it stops the workers, joins their threads and drops unfinished tasks.

class Runtime {
 public:
  // 0 means one worker per logical processor, and twice that (at least 8) blocking threads.
  explicit Runtime(unsigned workers = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The next worker's executor, round-robin.
  asio::io_context::executor_type executor() noexcept;
  BlockingExecutor blocking() noexcept { return blocking_.get_executor(); }

  // Starts `task` detached on the next worker; a failure is logged, never thrown.
  void spawn(asio::awaitable<void> task);

  // Runs `task` on the runtime and blocks the calling thread until it ends; its exception comes
  // out here. Never call it from a runtime thread.
  template <class T>
  T run_sync(asio::awaitable<T> task);

 private:
  struct Worker {
    Worker() : io(1), guard(io.get_executor()) {}
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread thread;
  };
  static void run_worker(asio::io_context& io);

  std::vector<std::unique_ptr<Worker>> workers_;
  std::atomic<std::size_t> next_{0};
  asio::thread_pool blocking_;
};

// ---------------------------------------------------------------------------------------------
// One-shot reply: carries exactly one value or exception from a sender to one awaiting receiver.
// A sender destroyed without answering makes the receiver throw ReplyDropped.

class ReplyDropped : public Error {
 public:
  ReplyDropped() : Error("reply dropped without a value") {}
};

namespace detail {

// One step of a busy wait: tells the processor we are spinning.
inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Polls `flag` for up to `limit`; true once it is set. For waits that usually end within
// microseconds, where putting a thread to sleep and waking it costs more than the poll.
inline bool poll_for(const std::atomic<bool>& flag, std::chrono::microseconds limit) noexcept {
  if (flag.load(std::memory_order_acquire)) return true;
  if (limit.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!flag.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    cpu_relax();
  }
  return true;
}

// A suspended operation's completion handler, resumed later (from any thread) by posting it to
// the executor it asked for.
template <class Signature>
class Waiter {
 public:
  template <class Handler>
  explicit Waiter(Handler handler)
      : executor_(asio::get_associated_executor(handler)), handler_(std::move(handler)) {}

  template <class... Args>
  void resume(Args... args) && {
    auto executor = std::move(executor_);
    asio::post(executor, [h = std::move(handler_), ... a = std::move(args)]() mutable {
      std::move(h)(std::move(a)...);
    });
  }

 private:
  asio::any_io_executor executor_;
  asio::any_completion_handler<Signature> handler_;
};

template <class T>
struct ReplyState {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::mutex mutex;
  bool done = false;
  std::optional<Stored> value;
  std::exception_ptr error;
  std::optional<Waiter<void()>> waiter;
  // Mirrors `done` for a receiver that polls without the lock. Written under the lock.
  std::atomic<bool> answered{false};

  // Returns the waiter to resume (outside the lock), if one is waiting.
  std::optional<Waiter<void()>> finish() {
    done = true;
    answered.store(true, std::memory_order_release);
    return std::exchange(waiter, std::nullopt);
  }
};

}  // namespace detail

template <class T>
class ReplySender {
 public:
  using Stored = typename detail::ReplyState<T>::Stored;

  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) = delete;
  ~ReplySender() {
    if (state_) complete([](auto&) {});
  }

  template <class U = T>
  requires(!std::is_void_v<U>) void send(U value) {
    complete([&](auto& s) { s.value.emplace(std::move(value)); });
  }
  template <class U = T>
  requires std::is_void_v<U>
  void send() {
    complete([](auto& s) { s.value.emplace(true); });
  }
  void fail(std::exception_ptr error) {
    complete([&](auto& s) { s.error = std::move(error); });
  }

  // Runs `fn` and answers with its result or its exception.
  template <class F>
  void fulfil(F&& fn) noexcept {
    try {
      if constexpr (std::is_void_v<T>) {
        std::forward<F>(fn)();
        send();
      } else {
        send(std::forward<F>(fn)());
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

 private:
  template <class Fill>
  void complete(Fill&& fill) {
    auto state = std::move(state_);
    std::optional<detail::Waiter<void()>> waiter;
    {
      std::lock_guard lock(state->mutex);
      fill(*state);
      waiter = state->finish();
    }
    if (waiter) std::move(*waiter).resume();
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

  // Waits for the answer: its value, its exception rethrown, or ReplyDropped. It first polls
  // for up to `poll` on the calling thread: an answer that comes within it needs no parking, so
  // the sender does not have to wake this thread (which costs more than the poll when the
  // thread has gone to sleep meanwhile).
  asio::awaitable<T> receive(std::chrono::microseconds poll = {}) {
    auto state = state_;
    detail::poll_for(state->answered, poll);
    bool ready;
    {
      std::lock_guard lock(state->mutex);
      ready = state->done;
    }
    if (!ready) {
      // A named local: g++ 12 destroys captures twice when the lambda is built in a co_await.
      auto park = [state](auto handler) {
        std::unique_lock lock(state->mutex);
        if (state->done) {
          lock.unlock();
          detail::Waiter<void()>(std::move(handler)).resume();
        } else {
          state->waiter.emplace(std::move(handler));
        }
      };
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(park,
                                                                           asio::use_awaitable);
    }
    if (state->error) std::rethrow_exception(state->error);
    if (!state->value) throw ReplyDropped();
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
  }

 private:
  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <class T>
std::pair<ReplySender<T>, ReplyReceiver<T>> make_reply() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

// ---------------------------------------------------------------------------------------------
// Blocking work: runs `fn` on the blocking pool; the awaiting task resumes on its own executor
// with fn's result or rethrows its exception. A pool that drops the work yields ReplyDropped.

template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(BlockingExecutor pool, F fn) {
  using R = std::invoke_result_t<F&>;
  // No structured bindings here: g++ 12 mishandles them in coroutine frames.
  auto reply = make_reply<R>();
  auto work = [fn = std::move(fn), sender = std::move(reply.first)]() mutable {
    sender.fulfil(fn);
  };
  asio::post(pool, std::move(work));
  co_return co_await reply.second.receive();
}

template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(asio::thread_pool& pool, F fn) {
  return blocking(pool.get_executor(), std::move(fn));
}

// ---------------------------------------------------------------------------------------------
// Bounded channel: many async senders, one receiver that blocks a plain thread.
// Senders wait (in arrival order) while the queue is full. Closing (by either side, or by the last
// sender going away) makes every later and waiting send fail; the receiver still drains what was
// queued unless it closed the channel itself, which drops the queue.

namespace detail {

template <class T>
struct ChannelState {
  struct PendingSend {
    T item;
    Waiter<void(bool)> waiter;
  };

  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  const std::size_t capacity;
  std::mutex mutex;
  std::condition_variable readable;
  std::deque<T> queue;
  std::deque<PendingSend> pending;
  bool closed = false;
  bool receiver_asleep = false;  // senders signal only a receiver that really sleeps
  std::size_t senders = 0;
  // Mirrors "an item is queued or the channel is closed", so a spinning receiver can poll it
  // without taking the lock. Written under the lock.
  std::atomic<bool> ready{false};

  void update_ready() { ready.store(!queue.empty() || closed, std::memory_order_release); }

  // Marks the channel closed; the caller destroys what comes back outside the lock.
  std::deque<PendingSend> close_locked() {
    closed = true;
    update_ready();
    return std::exchange(pending, {});
  }
};

template <class T>
void fail_pending(std::deque<typename ChannelState<T>::PendingSend> refused) {
  for (auto& p : refused) std::move(p.waiter).resume(false);
}

}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(const Sender&) = delete;
  Sender& operator=(Sender&&) = delete;
  ~Sender() {
    if (!state_) return;
    std::deque<typename detail::ChannelState<T>::PendingSend> refused;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) refused = state_->close_locked();
    }
    state_->readable.notify_one();
    detail::fail_pending<T>(std::move(refused));
  }

  // Queues `item`, waiting while the queue is full. False when the channel is closed; the item
  // is then dropped unsent.
  asio::awaitable<bool> send(T item) const {
    auto state = state_;
    {
      std::unique_lock lock(state->mutex);
      if (state->closed) co_return false;
      if (state->pending.empty() && state->queue.size() < state->capacity) {
        state->queue.push_back(std::move(item));
        state->update_ready();
        const bool wake = state->receiver_asleep;
        lock.unlock();
        if (wake) state->readable.notify_one();
        co_return true;
      }
    }
    // A named local: g++ 12 destroys captures twice when the lambda is built in a co_await.
    auto park = [state, &item](auto handler) {
      std::unique_lock lock(state->mutex);
      if (state->closed) {
        lock.unlock();
        detail::Waiter<void(bool)>(std::move(handler)).resume(false);
        return;
      }
      state->pending.push_back({std::move(item), detail::Waiter<void(bool)>(std::move(handler))});
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        park, asio::use_awaitable);
  }

  void close() {
    std::deque<typename detail::ChannelState<T>::PendingSend> refused;
    {
      std::lock_guard lock(state_->mutex);
      refused = state_->close_locked();
    }
    state_->readable.notify_one();
    detail::fail_pending<T>(std::move(refused));
  }

  // Jobs queued and senders waiting for room, for tests and diagnostics.
  std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }
  std::size_t waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending.size();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (state_) close();
  }

  // Blocks until an item arrives; nothing once the channel is closed and drained. It first polls
  // for up to `spin` before sleeping: waking a sleeping thread costs far more than a short poll
  // when items come back to back.
  std::optional<T> receive_blocking(std::chrono::microseconds spin = {}) {
    detail::poll_for(state_->ready, spin);
    std::optional<detail::Waiter<void(bool)>> admitted;
    std::optional<T> item;
    {
      std::unique_lock lock(state_->mutex);
      while (state_->queue.empty() && !state_->closed) {
        state_->receiver_asleep = true;
        state_->readable.wait(lock);
        state_->receiver_asleep = false;
      }
      if (state_->queue.empty()) return std::nullopt;
      item.emplace(take_locked(admitted));
    }
    if (admitted) std::move(*admitted).resume(true);
    return item;
  }

  // The next queued item without waiting; nothing when none is queued.
  std::optional<T> try_receive() {
    std::optional<detail::Waiter<void(bool)>> admitted;
    std::optional<T> item;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      item.emplace(take_locked(admitted));
    }
    if (admitted) std::move(*admitted).resume(true);
    return item;
  }

  // Closes the channel and drops whatever is still queued.
  void close() {
    std::deque<T> dropped;
    std::deque<typename detail::ChannelState<T>::PendingSend> refused;
    {
      std::lock_guard lock(state_->mutex);
      refused = state_->close_locked();
      dropped = std::exchange(state_->queue, {});
      state_->update_ready();
    }
    detail::fail_pending<T>(std::move(refused));
  }

 private:
  // Takes the front item, under the lock, and lets the first waiting sender's item in; the
  // caller resumes that sender outside the lock.
  T take_locked(std::optional<detail::Waiter<void(bool)>>& admitted) {
    T item = std::move(state_->queue.front());
    state_->queue.pop_front();
    if (!state_->pending.empty()) {
      auto& next = state_->pending.front();
      state_->queue.push_back(std::move(next.item));
      admitted.emplace(std::move(next.waiter));
      state_->pending.pop_front();
    }
    state_->update_ready();
    return item;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// ---------------------------------------------------------------------------------------------
// FIFO async mutex: `co_await mutex.lock()` yields a guard; waiters get the lock in arrival
// order, handed over directly so no later arrival can overtake them.

class AsyncMutex {
 public:
  class Guard {
   public:
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_) owner_->unlock();
    }

   private:
    AsyncMutex* owner_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<Guard> lock();

  // How many callers wait for the lock now (a snapshot, for tests and diagnostics).
  std::size_t waiting();

 private:
  void unlock();

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<detail::Waiter<void()>> waiters_;
};

// ---------------------------------------------------------------------------------------------

namespace detail {

template <class T>
asio::awaitable<void> fulfil_promise(asio::awaitable<T> task, std::shared_ptr<std::promise<T>> p) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      p->set_value();
    } else {
      p->set_value(co_await std::move(task));
    }
  } catch (...) {
    p->set_exception(std::current_exception());
  }
}

}  // namespace detail

template <class T>
T Runtime::run_sync(asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  asio::co_spawn(executor(), detail::fulfil_promise(std::move(task), promise), asio::detached);
  return future.get();
}

}  // namespace zelto::util
