#pragma once
// The queue of PIN hashes and the threads that run them. A class signing in at once brings
// seconds of hashing for every core, and the request workers must not wait behind it: the
// threads are fewer than the cores (one is always left to the workers) and never more than
// memory allows, and they run at a lower priority than the rest of the process, so a worker that
// wakes takes its core back at once. The desktop's own PIN checks go first; learners' devices
// take turns by client address, so one device sending wrong PINs cannot hold everyone else's
// sign-in; each device's own in the order they came. A thread that ends a hash takes the next
// one waiting at once, with no hop through another thread.
// Thread contract: safe from any thread. Destroying the queue waits for the running hashes and
// drops the waiting ones (their tasks get util::ReplyDropped).

#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/async.h"

namespace zelto::learner {

namespace asio = boost::asio;

class PinQueue {
 public:
  // Starts `threads` hashing threads (at least one). `on_idle` runs on a hashing thread (outside
  // the queue's lock) whenever the last running hash ends with no one waiting.
  explicit PinQueue(std::size_t threads, void (*on_idle)() = nullptr);
  ~PinQueue();
  PinQueue(const PinQueue&) = delete;
  PinQueue& operator=(const PinQueue&) = delete;

  // Runs `hash` on a hashing thread in its turn (the desktop, with no device, before any device;
  // devices in turn; each device's own in arrival order) and returns its result or rethrows its
  // exception.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(std::optional<std::string> device, F hash);

  // How many hashes may run at once on this machine: one core fewer than the process may use
  // (one at least), and at most what half the available memory holds.
  static std::size_t slots_for_this_machine(std::size_t bytes_per_hash);

  // What the hashing threads are given: the batch policy (never preempting a woken worker) at
  // this niceness above the process's own.
  static constexpr int kNicenessAbove = 10;

 private:
  // A hash and the answer to its task, run once.
  class Job {
   public:
    virtual ~Job() = default;
    virtual void run() noexcept = 0;
  };
  using JobBox = std::unique_ptr<Job>;
  template <class F>
  class HashJob;

  void submit(const std::optional<std::string>& device, JobBox job);
  // Under the lock: the next waiting hash in its turn, null when none waits.
  JobBox take_next();
  // A hashing thread: runs the waiting hashes in their turns until the queue ends.
  void serve();
  // Stops the threads once their running hashes end.
  void end();

  void (*on_idle_)();
  std::mutex mutex_;
  std::condition_variable waiting_;
  bool ending_ = false;
  std::size_t running_ = 0;
  std::deque<JobBox> desktop_;
  std::unordered_map<std::string, std::deque<JobBox>> by_device_;
  std::deque<std::string> turns_;  // devices with someone waiting, next turn first
  std::vector<std::thread> threads_;
};

template <class F>
class PinQueue::HashJob final : public Job {
 public:
  using R = std::invoke_result_t<F&>;
  HashJob(F hash, util::ReplySender<R> reply) : hash_(std::move(hash)), reply_(std::move(reply)) {}
  void run() noexcept override { reply_.fulfil(hash_); }

 private:
  F hash_;
  util::ReplySender<R> reply_;
};

template <class F>
asio::awaitable<std::invoke_result_t<F&>> PinQueue::run(std::optional<std::string> device, F hash) {
  auto reply = util::make_reply<std::invoke_result_t<F&>>();
  submit(device, std::make_unique<HashJob<F>>(std::move(hash), std::move(reply.first)));
  co_return co_await reply.second.receive();
}

}  // namespace zelto::learner
