#include "util/memory.h"

#include <unistd.h>

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelto::util {
namespace {

// Private resident bytes: resident less file-backed and shared pages. Read from /proc, which
// takes no lock of the allocator's.
std::size_t private_resident() noexcept {
#if defined(__GLIBC__)
  struct Close {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Close> statm(std::fopen("/proc/self/statm", "re"));
  if (!statm) return 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  const bool read = std::fscanf(statm.get(), "%llu %llu %llu", &size, &resident, &shared) == 3;
  if (!read || shared > resident) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return static_cast<std::size_t>(resident - shared) * page;
#else
  return 0;
#endif
}

// What the allocator's callers hold.
std::size_t in_use() noexcept {
#if defined(__GLIBC__)
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// The private bytes not in use: the freed memory still in the process, with a steady part
// (stacks, tables) that only moves the floor.
std::size_t unused(std::size_t resident, std::size_t used) noexcept {
  return resident > used ? resident - used : 0;
}

}  // namespace

bool give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  return malloc_trim(0) == 1;
#else
  return false;
#endif
}

FreeMemoryWatch::FreeMemoryWatch(std::size_t worth, Clock::duration spacing)
    : worth_(worth),
      spacing_(spacing),
      resident_floor_(private_resident()),
      unused_floor_(unused(resident_floor_, in_use())) {}

bool FreeMemoryWatch::give_back_if_worth_it(Clock::time_point now) noexcept {
  const std::size_t resident = private_resident();
  resident_floor_ = std::min(resident_floor_, resident);
  // Freed memory stays resident: without growth there is nothing new to give back.
  if (resident - resident_floor_ < worth_) return false;
  if (now < next_inspection_ && resident < resident_seen_ + worth_) return false;
  ++inspections_;
  next_inspection_ = now + spacing_;
  resident_seen_ = resident;
  const std::size_t used = in_use();
  const std::size_t free_now = unused(resident, used);
  unused_floor_ = std::min(unused_floor_, free_now);
  if (free_now - unused_floor_ < worth_) return false;
  const bool gave = give_back_free_memory();
  // A trim changes what is resident, not what is in use.
  resident_floor_ = private_resident();
  unused_floor_ = unused(resident_floor_, used);
  resident_seen_ = resident_floor_;
  return gave;
}

boost::asio::awaitable<void> give_back_memory_every(std::chrono::steady_clock::duration period,
                                                    BlockingExecutor pool,
                                                    std::function<void()> give_back) {
  if (!give_back) {
    give_back = [watch = std::make_shared<FreeMemoryWatch>(kWorthGivingBack, kInspectionSpacing)] {
      watch->give_back_if_worth_it(FreeMemoryWatch::Clock::now());
    };
  }
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    auto work = [&give_back] { give_back(); };
    co_await blocking(pool, work);
  }
}

}  // namespace zelto::util
