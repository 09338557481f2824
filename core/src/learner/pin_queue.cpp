#include "learner/pin_queue.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>

namespace zelto::learner {
namespace {

constexpr std::size_t kMostSlots = 64;

// Memory the kernel could give without swapping (MemAvailable), else free memory.
std::size_t available_memory() {
  std::ifstream info("/proc/meminfo");
  std::string name;
  std::size_t kib = 0;
  std::string unit;
  while (info >> name >> kib >> unit) {
    if (name == "MemAvailable:") return kib * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                               : 0;
}

// The cores this process may run on: a program confined to some of the machine's cores would
// only time-share more hashes than that, each holding its memory the while.
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t PinQueue::slots_for_this_machine(std::size_t bytes_per_hash) {
  const std::size_t cores = usable_cores();
  // Hashes take at most half of what is available, so a sign-in wave cannot crowd out the rest.
  const std::size_t by_memory = available_memory() / 2 / std::max<std::size_t>(bytes_per_hash, 1);
  return std::clamp(std::min(cores, by_memory), std::size_t{1}, kMostSlots);
}

asio::awaitable<PinQueue::Permit> PinQueue::acquire(std::optional<std::string> device) {
  {
    std::lock_guard lock(mutex_);
    if (free_ > 0 && !anyone_waiting()) {
      --free_;
      ++running_;
      co_return Permit(this);
    }
  }
  auto park = [this, &device](auto handler) {
    std::unique_lock lock(mutex_);
    if (free_ > 0 && !anyone_waiting()) {
      --free_;
      ++running_;
      lock.unlock();
      Waiter(std::move(handler)).resume();
      return;
    }
    enqueue(device, Waiter(std::move(handler)));
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(park, asio::use_awaitable);
  // release() handed its place straight to this waiter.
  co_return Permit(this);
}

void PinQueue::enqueue(const std::optional<std::string>& device, Waiter waiter) {
  if (!device) {
    desktop_.push_back(std::move(waiter));
    return;
  }
  auto& line = by_device_[*device];
  if (line.empty()) turns_.push_back(*device);
  line.push_back(std::move(waiter));
}

void PinQueue::release() {
  std::optional<Waiter> next;
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    if (!desktop_.empty()) {
      next.emplace(std::move(desktop_.front()));
      desktop_.pop_front();
    } else if (!turns_.empty()) {
      auto device = std::move(turns_.front());
      turns_.pop_front();
      auto line = by_device_.find(device);
      next.emplace(std::move(line->second.front()));
      line->second.pop_front();
      if (line->second.empty()) {
        by_device_.erase(line);
      } else {
        turns_.push_back(std::move(device));
      }
    } else {
      ++free_;
      idle = --running_ == 0;
    }
  }
  if (next) std::move(*next).resume();
  if (idle && on_idle_) on_idle_();
}

}  // namespace zelto::learner
