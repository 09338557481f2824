#include "learner/pin_queue.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "util/log.h"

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

// Below the rest of the process: the batch policy, whose thread never preempts one that wakes,
// and a higher niceness, so that a woken worker takes the core back. Both are allowed to any
// process; a failure leaves the thread as it was, and hashing still works.
void lower_this_thread() {
  sched_param param{};
  if (const int rc = ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &param); rc != 0) {
    log::warn(log::target::kServer, "pin hashes keep the normal policy: {}", std::strerror(rc));
  }
  const auto self = static_cast<id_t>(::gettid());
  errno = 0;
  const int niceness = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0 &&
      ::setpriority(PRIO_PROCESS, self, std::min(niceness + PinQueue::kNicenessAbove, 19)) != 0) {
    log::warn(log::target::kServer, "pin hashes keep their niceness: {}", std::strerror(errno));
  }
  ::pthread_setname_np(::pthread_self(), "pin hash");
}

}  // namespace

std::size_t PinQueue::slots_for_this_machine(std::size_t bytes_per_hash) {
  // One core is left to the request workers.
  const std::size_t cores = std::max<std::size_t>(usable_cores(), 2) - 1;
  // Hashes take at most half of what is available, so a sign-in wave cannot crowd out the rest.
  const std::size_t by_memory = available_memory() / 2 / std::max<std::size_t>(bytes_per_hash, 1);
  return std::clamp(std::min(cores, by_memory), std::size_t{1}, kMostSlots);
}

PinQueue::PinQueue(std::size_t threads, void (*on_idle)()) : on_idle_(on_idle) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  try {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  } catch (...) {
    end();
    throw;
  }
}

PinQueue::~PinQueue() { end(); }

void PinQueue::end() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  waiting_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void PinQueue::submit(const std::optional<std::string>& device, JobBox job) {
  {
    std::lock_guard lock(mutex_);
    if (!device) {
      desktop_.push_back(std::move(job));
    } else {
      auto& line = by_device_[*device];
      if (line.empty()) turns_.push_back(*device);
      line.push_back(std::move(job));
    }
  }
  waiting_.notify_one();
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

void PinQueue::serve() {
  lower_this_thread();
  std::unique_lock lock(mutex_);
  while (true) {
    JobBox job;
    waiting_.wait(lock, [&] { return ending_ || (job = take_next()); });
    if (ending_) return;
    ++running_;
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
    if (--running_ == 0 && desktop_.empty() && turns_.empty() && on_idle_) {
      lock.unlock();
      on_idle_();
      lock.lock();
    }
  }
}

}  // namespace zelto::learner
