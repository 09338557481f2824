#pragma once
// The queue of PIN hashes: a few run at once (as many as the machine has cores, never more than
// memory allows). The desktop's own PIN checks go first; learners' devices take turns by client
// address, so one device sending wrong PINs cannot hold everyone else's sign-in. A hash that ends
// hands its place to the next one on the same thread, at once: handed over through the waiting
// task's worker, each hash of a sign-in wave began three thread wake-ups late, and the cores sat
// idle for a twentieth of the wave.
// Thread contract: safe from any thread; the queue must outlive every hash it runs.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "util/async.h"

namespace zelto::learner {

namespace asio = boost::asio;

class PinQueue {
 public:
  // `on_idle` runs (outside the queue's lock) whenever the last running hash ends with no one
  // waiting.
  explicit PinQueue(std::size_t slots, void (*on_idle)() = nullptr)
      : free_(slots), on_idle_(on_idle) {}
  PinQueue(const PinQueue&) = delete;
  PinQueue& operator=(const PinQueue&) = delete;

  // Runs `hash` in its turn (the desktop, with no device, before any device; devices in turn;
  // each device's own in arrival order) and returns its result or rethrows its exception. It runs
  // on `pool` when a place is free, else on the thread of the hash whose place it takes. A pool
  // that drops it unrun yields util::ReplyDropped.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(std::optional<std::string> device,
                                                util::BlockingExecutor pool, F hash);

  // How many hashes may run at once on this machine.
  static std::size_t slots_for_this_machine(std::size_t bytes_per_hash);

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

  // A place taken for a runner posted to the pool; freed if the pool drops the runner unrun.
  class Place {
   public:
    explicit Place(PinQueue* owner) : owner_(owner) {}
    Place(Place&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (owner_) owner_->free_place();
    }
    void keep() noexcept { owner_ = nullptr; }

   private:
    PinQueue* owner_;
  };

  bool anyone_waiting() const { return !desktop_.empty() || !turns_.empty(); }
  void submit(const std::optional<std::string>& device, util::BlockingExecutor pool, JobBox job);
  void enqueue(const std::optional<std::string>& device, JobBox job);
  // Under the lock: the next waiting hash in its turn, null when none waits.
  JobBox take_next();
  // On a pool thread, holding a place: runs `job`, then every hash that waits when one ends.
  void run_in_place(JobBox job);
  void free_place();

  std::mutex mutex_;
  std::size_t free_;
  std::size_t running_ = 0;
  void (*on_idle_)();
  std::deque<JobBox> desktop_;
  std::unordered_map<std::string, std::deque<JobBox>> by_device_;
  std::deque<std::string> turns_;  // devices with someone waiting, next turn first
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
asio::awaitable<std::invoke_result_t<F&>> PinQueue::run(std::optional<std::string> device,
                                                        util::BlockingExecutor pool, F hash) {
  auto reply = util::make_reply<std::invoke_result_t<F&>>();
  submit(device, pool, std::make_unique<HashJob<F>>(std::move(hash), std::move(reply.first)));
  co_return co_await reply.second.receive();
}

}  // namespace zelto::learner
