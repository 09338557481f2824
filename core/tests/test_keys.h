#pragma once
// Keys for tests whose every byte is one value, so each test's keys are fixed and repeatable.

#include <array>
#include <cstdint>

#include "crypto.h"

namespace zelto::testing {

inline crypto::Key test_key(std::uint8_t fill) {
  std::array<std::uint8_t, crypto::kKeyBytes> bytes{};
  bytes.fill(fill);
  return crypto::Key(bytes);
}

// The device's signing seed and the data key.
inline crypto::Keys test_keys(std::uint8_t seed_fill, std::uint8_t data_fill) {
  return crypto::Keys(test_key(seed_fill), test_key(data_fill));
}

}  // namespace zelto::testing
