#pragma once
// Gives the allocator's free pages back to the system. glibc keeps freed memory in each thread's
// arena for reuse, so a burst of large short-lived values (sign-ins, exam starts, results) stays
// in the process long after the work is done unless something asks for it back. Asking walks
// every arena (tens of ms with hundreds of MB live, other threads' allocations waiting), so it
// runs on the blocking pool and only once enough freed memory has gathered.
// Thread contract: give_back_free_memory is callable from any thread; a FreeMemoryWatch is used
// by one thread at a time; the loop's timer runs on the executor it is spawned on.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>

#include "util/async.h"

namespace zelto::util {

// How often the running program looks for free memory to give back.
inline constexpr std::chrono::seconds kGiveBackPeriod{1};
// Freed memory worth a trim's pause.
inline constexpr std::size_t kWorthGivingBack = 16u << 20;
// The least time between two readings of the allocator's counts while memory stays in use.
inline constexpr std::chrono::seconds kInspectionSpacing{15};

// Returns the free pages of every arena to the system; true when any page went back.
bool give_back_free_memory() noexcept;

// Gives free memory back only when the process's private memory not in use by the allocator's
// callers has grown by `worth` bytes since the last give-back (or its lowest since), so an idle
// program, whose free pages are already given back, is left alone. The allocator's counts cost
// about as much as a trim (they walk every free block under the arenas' locks), so it looks at
// them only once the process's private memory has grown by `worth`, and while that memory stays
// in use, again only after `spacing` or a further growth of `worth`.
class FreeMemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;

  FreeMemoryWatch(std::size_t worth, Clock::duration spacing);
  // True when it gave memory back.
  bool give_back_if_worth_it(Clock::time_point now) noexcept;
  // Times it read the allocator's counts, for tests and diagnostics.
  std::size_t inspections() const noexcept { return inspections_; }

 private:
  const std::size_t worth_;
  const Clock::duration spacing_;
  std::size_t resident_floor_;     // private bytes after the last give-back, or the lowest since
  std::size_t unused_floor_;       // private bytes not in use, likewise
  std::size_t resident_seen_ = 0;  // private bytes at the last inspection
  Clock::time_point next_inspection_ = Clock::time_point::min();
  std::size_t inspections_ = 0;
};

// Calls `give_back` on `pool` once a period, for ever (by default a FreeMemoryWatch's
// give_back_if_worth_it with kWorthGivingBack and kInspectionSpacing).
boost::asio::awaitable<void> give_back_memory_every(std::chrono::steady_clock::duration period,
                                                    BlockingExecutor pool,
                                                    std::function<void()> give_back = {});

}  // namespace zelto::util
