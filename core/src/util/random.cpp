/*
 * Supplies random bytes through one interface, either from libsodium or from a mutex-guarded queue
 * of scripted bytes.
 */
#include "util/random.h"

#include <sodium.h>

#include "util/error.h"

namespace zelto::util {
namespace {

class OsRandom final : public RandomSource {
 public:
  OsRandom() {
    // sodium_init returns 1 when already initialised, so only negative results are failures.
    if (sodium_init() < 0) throw Error("initialise the random source");
  }
  void fill(std::span<std::uint8_t> out) override { randombytes_buf(out.data(), out.size()); }
};

}  // namespace

RandomSource& os_random() {
  // If construction throws, the next call tries again.
  static OsRandom source;
  return source;
}

ScriptedRandom::ScriptedRandom(std::vector<std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

void ScriptedRandom::push(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void ScriptedRandom::fill(std::span<std::uint8_t> out) {
  // Held for the whole span, so concurrent fills do not interleave their bytes.
  std::lock_guard lock(mutex_);
  for (auto& b : out) {
    if (bytes_.empty()) {
      b = 0;
    } else {
      b = bytes_.front();
      bytes_.pop_front();
    }
  }
}

}  // namespace zelto::util
