#pragma once
// The queue of PIN hashes: a few run at once (as many as the machine has cores, never more than
// memory allows). The desktop's own PIN checks go first; learners' devices take turns by client
// address, so one device sending wrong PINs cannot hold everyone else's sign-in.
// Thread contract: safe from any thread; the queue must outlive every permit and wait.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/async.h"

namespace zelto::learner {

namespace asio = boost::asio;

class PinQueue {
 public:
  class Permit {
   public:
    explicit Permit(PinQueue* owner) : owner_(owner) {}
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit() {
      if (owner_) owner_->release();
    }

   private:
    PinQueue* owner_;
  };

  // `on_idle` runs (outside the queue's lock) whenever the last running hash ends with no one
  // waiting.
  explicit PinQueue(std::size_t slots, void (*on_idle)() = nullptr)
      : free_(slots), on_idle_(on_idle) {}
  PinQueue(const PinQueue&) = delete;
  PinQueue& operator=(const PinQueue&) = delete;

  // Waits for a place: the desktop (no device) before any device, devices in turn, each
  // device's own requests in arrival order.
  asio::awaitable<Permit> acquire(std::optional<std::string> device);

  // How many hashes may run at once on this machine.
  static std::size_t slots_for_this_machine(std::size_t bytes_per_hash);

 private:
  using Waiter = util::detail::Waiter<void()>;

  bool anyone_waiting() const { return !desktop_.empty() || !turns_.empty(); }
  void enqueue(const std::optional<std::string>& device, Waiter waiter);
  void release();

  std::mutex mutex_;
  std::size_t free_;
  std::size_t running_ = 0;
  void (*on_idle_)();
  std::deque<Waiter> desktop_;
  std::unordered_map<std::string, std::deque<Waiter>> by_device_;
  std::deque<std::string> turns_;  // devices with someone waiting, next turn first
};

}  // namespace zelto::learner
