#pragma once
// The source of random bytes behind one interface, so draws and ids are testable with scripted
// bytes. Production code uses `os_random()`, the operating system's generator.

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace zelto::util {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

// The operating system's random source. Thread-safe.
RandomSource& os_random();

// Hands out the given bytes in order, then zeros. For tests. Thread-safe.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<std::uint8_t> bytes = {});
  void push(const std::vector<std::uint8_t>& bytes);
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::mutex mutex_;
  std::deque<std::uint8_t> bytes_;
};

}  // namespace zelto::util
