#include "util/memory.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelto::util {
namespace {

// Blocks from this size on are mapped on their own and unmapped when freed.
constexpr int kMapThreshold = 128 * 1024;
// Free memory an arena's top may keep before it shrinks.
constexpr int kTrimThreshold = 128 * 1024;

}  // namespace

bool tune_allocator() noexcept {
#if defined(__GLIBC__)
  // Setting the thresholds also turns off glibc's raising of them after each large free (up to
  // 32 MiB mapped, twice that kept at every arena's top): a burst of exam documents or sign-ins
  // would otherwise stay held in each arena until the next trim.
  bool taken = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
  taken = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1 && taken;
  return taken;
#else
  return false;
#endif
}

bool give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  return malloc_trim(0) == 1;
#else
  return false;
#endif
}

boost::asio::awaitable<void> give_back_memory_every(std::chrono::steady_clock::duration period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
    give_back_free_memory();
  }
}

}  // namespace zelto::util
