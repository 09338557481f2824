/*
 * Estimates how much freed memory the process still holds and trims the allocator when that has
 * grown enough. A coroutine waits on a timer and hands each check to the blocking pool; the watch
 * carries its baseline from one check to the next.
 */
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

// Private resident bytes (resident less file-backed and shared pages) less what the allocator's
// callers hold: the freed memory still in the process, with a steady part (stacks, tables) that
// only moves the baseline.
std::size_t unused_private_memory() noexcept {
#if defined(__GLIBC__)
  struct Close {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Close> statm(std::fopen("/proc/self/statm", "re"));
  if (!statm) return 0;
  unsigned long long size = 0, resident = 0, shared = 0;
  const bool read = std::fscanf(statm.get(), "%llu %llu %llu", &size, &resident, &shared) == 3;
  // The counts are in pages. A failed or inconsistent reading gives 0, as does a missing file.
  if (!read || shared > resident) return 0;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t private_bytes = static_cast<std::size_t>(resident - shared) * page;
  const struct mallinfo2 info = ::mallinfo2();
  const std::size_t in_use = info.uordblks + info.hblkhd;
  return private_bytes > in_use ? private_bytes - in_use : 0;
#else
  return 0;
#endif
}

}  // namespace

bool give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  return malloc_trim(0) == 1;
#else
  return false;
#endif
}

FreeMemoryWatch::FreeMemoryWatch(std::size_t worth)
    : worth_(worth), baseline_(unused_private_memory()) {}

bool FreeMemoryWatch::give_back_if_worth_it() noexcept {
  const std::size_t unused = unused_private_memory();
  // Taking the minimum first keeps the unsigned subtraction below from wrapping. With a baseline
  // of 10 MiB and a worth of 16 MiB, 30 MiB unused leads to a trim and 20 MiB does not.
  baseline_ = std::min(baseline_, unused);
  if (unused - baseline_ < worth_) return false;
  const bool gave = give_back_free_memory();
  // Measured again even when nothing went back, so memory that cannot be trimmed does not trigger
  // another trim next time.
  baseline_ = unused_private_memory();
  return gave;
}

boost::asio::awaitable<void> give_back_memory_every(std::chrono::steady_clock::duration period,
                                                    BlockingExecutor pool,
                                                    std::function<void()> give_back) {
  if (!give_back) {
    // The shared pointer makes copies of the function use one baseline.
    give_back = [watch = std::make_shared<FreeMemoryWatch>(kWorthGivingBack)] {
      watch->give_back_if_worth_it();
    };
  }
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    // Set anew after each pass, so passes do not overlap and a slow one delays the next.
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    auto work = [&give_back] { give_back(); };
    co_await blocking(pool, work);
  }
}

}  // namespace zelto::util
