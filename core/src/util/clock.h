#pragma once
// Wall and monotonic time behind one interface, so timers and lock-outs are testable without
// sleeping. Production code uses `system_clock()`; tests pass a `ManualClock`.

#include <atomic>
#include <chrono>

namespace zelto::util {

using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime now() const = 0;
  virtual MonoTime mono() const = 0;
};

// The process-wide real clock.
const Clock& system_clock();

// A clock that moves only when told to. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime start = WallTime{std::chrono::seconds{1'800'000'000}});
  WallTime now() const override;
  MonoTime mono() const override;
  void advance(std::chrono::nanoseconds by);
  void set(WallTime wall);

 private:
  std::atomic<std::int64_t> wall_ns_;
  std::atomic<std::int64_t> mono_ns_{0};
};

}  // namespace zelto::util
