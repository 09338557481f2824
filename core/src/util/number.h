#pragma once
// Float-to-integer steps that are always defined: a plain cast of NaN or of a value beyond the
// target's range is undefined behaviour in C++. Pure functions; safe from any thread.

#include <cmath>
#include <cstdint>
#include <limits>

namespace zelto::util {

// Truncates toward zero; NaN gives 0, values beyond the range give the nearest end of it.
constexpr std::int64_t saturating_i64(double value) noexcept {
  constexpr double kTwoPow63 = 9223372036854775808.0;
  if (value != value) return 0;
  if (value >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Rounds to the nearest whole number, halves away from zero, then saturates as above.
inline std::int64_t round_to_i64(double value) noexcept { return saturating_i64(std::round(value)); }

}  // namespace zelto::util
