/*
 * Checks that 64-bit signed addition and multiplication stop at the nearest limit when the true
 * result does not fit. Each row tests both operations on the same pair.
 */
#include "util/saturating.h"

#include <gtest/gtest.h>

namespace zelto::util {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, ClampsInsteadOfWrapping) {
  struct Case {
    std::int64_t a, b, sum, product;
  };
  // Multiplying kMax / 60 + 1 by 60 passes kMax by 53 and is clamped, while the sum of the same
  // pair fits. Negating kMin gives one more than kMax, so that product is clamped too.
  const Case cases[] = {
      {3, 60, 63, 180},
      {kMax, 1, kMax, kMax},
      {kMax / 60 + 1, 60, kMax / 60 + 61, kMax},
      {kMin, -1, kMin, kMax},
      {-(kMax / 60) - 2, 60, -(kMax / 60) + 58, kMin},
      {kMin, kMin, kMin, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(saturating_mul(c.a, c.b), c.product) << c.a << " * " << c.b;
  }
}

}  // namespace
}  // namespace zelto::util
