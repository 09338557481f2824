/*
 * Gives out the real clock as one shared object, and keeps the manual clock as two atomic
 * nanosecond counts that stand still between calls to advance and set.
 */
#include "util/clock.h"

namespace zelto::util {
namespace {

class RealClock final : public Clock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
  MonoTime mono() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
  static const RealClock clock;
  return clock;
}

ManualClock::ManualClock(WallTime start)
    : wall_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch())
                   .count()) {}

WallTime ManualClock::now() const {
  // The cast truncates where the clock's tick is coarser than a nanosecond: with microsecond
  // ticks, 1500 ns reads as 1 us.
  return WallTime{std::chrono::duration_cast<WallTime::duration>(
      std::chrono::nanoseconds{wall_ns_.load()})};
}

MonoTime ManualClock::mono() const {
  return MonoTime{std::chrono::duration_cast<MonoTime::duration>(
      std::chrono::nanoseconds{mono_ns_.load()})};
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  // Two separate atomic additions, so another thread can see wall time moved before monotonic
  // time.
  wall_ns_ += by.count();
  mono_ns_ += by.count();
}

void ManualClock::set(WallTime wall) {
  // Monotonic time stays put, so a wall clock jump can be played without elapsed time.
  wall_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
}

}  // namespace zelto::util
