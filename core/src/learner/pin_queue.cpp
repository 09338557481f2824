#include "learner/pin_queue.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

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

void PinQueue::submit(const std::optional<std::string>& device, util::BlockingExecutor pool,
                      JobBox job) {
  std::vector<JobBox> starting;
  {
    std::lock_guard lock(mutex_);
    enqueue(device, std::move(job));
    // Places free (the queue not yet busy, or a runner the pool dropped) take waiting hashes in
    // their turns, this one among them.
    while (free_ > 0 && anyone_waiting()) {
      --free_;
      ++running_;
      starting.push_back(take_next());
    }
  }
  for (auto& next : starting) {
    auto runner = [this, place = Place(this), next = std::move(next)]() mutable {
      place.keep();
      run_in_place(std::move(next));
    };
    asio::post(pool, std::move(runner));
  }
}

void PinQueue::enqueue(const std::optional<std::string>& device, JobBox job) {
  if (!device) {
    desktop_.push_back(std::move(job));
    return;
  }
  auto& line = by_device_[*device];
  if (line.empty()) turns_.push_back(*device);
  line.push_back(std::move(job));
}

PinQueue::JobBox PinQueue::take_next() {
  JobBox next;
  if (!desktop_.empty()) {
    next = std::move(desktop_.front());
    desktop_.pop_front();
  } else if (!turns_.empty()) {
    auto device = std::move(turns_.front());
    turns_.pop_front();
    auto line = by_device_.find(device);
    next = std::move(line->second.front());
    line->second.pop_front();
    if (line->second.empty()) {
      by_device_.erase(line);
    } else {
      turns_.push_back(std::move(device));
    }
  }
  return next;
}

void PinQueue::run_in_place(JobBox job) {
  bool idle;
  while (true) {
    job->run();
    job.reset();
    // Under one lock with the check for a next hash: one queued meanwhile must not find the
    // place taken and then see it freed unused.
    std::lock_guard lock(mutex_);
    if ((job = take_next())) continue;
    ++free_;
    idle = --running_ == 0;
    break;
  }
  if (idle && on_idle_) on_idle_();
}

void PinQueue::free_place() {
  // Waiting hashes take it with the next one queued: there is no pool here to start them on.
  bool idle;
  {
    std::lock_guard lock(mutex_);
    ++free_;
    idle = --running_ == 0 && !anyone_waiting();
  }
  if (idle && on_idle_) on_idle_();
}

}  // namespace zelto::learner
