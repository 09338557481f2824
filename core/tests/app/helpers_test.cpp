/*
 * Checks the app's small helpers for PINs, durations and names with fixed inputs and without
 * opening a core. The PIN tests script the random bytes, so each expected PIN can be worked out
 * from its draw. They rest on two helpers: one turns a number into the bytes of a draw, the other
 * tells an accepted draw from a refused one.
 */
#include "app/helpers.h"

#include <gtest/gtest.h>

#include <set>

namespace zelto::app {
namespace {

// Lowest byte first, each cast keeping the low eight bits: 0x01020304 becomes 04 03 02 01.
std::vector<std::uint8_t> little_endian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The PIN made from one draw of `value`, or "redrawn" when that draw was refused.
std::string pin_from(std::uint32_t value) {
  util::ScriptedRandom random(little_endian(value));
  // A spare draw for when the first is refused; new_pin then returns "1235", which differs from
  // the expected text. For 1111, "1235" is not "1111", so the result is "redrawn".
  random.push(little_endian(1235));
  auto pin = new_pin(random);
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04u", static_cast<unsigned>(value % 10000));
  return pin == expected ? pin : "redrawn";
}

TEST(NewPin, RefusesExactlyTheTwentyFourEasyGuesses) {
  std::set<std::string> refused;
  // Below 10000 the modulo changes nothing, so the loop meets each four-digit PIN once.
  for (std::uint32_t value = 0; value < 10000; ++value) {
    if (pin_from(value) == "redrawn") {
      char text[8];
      std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(value));
      refused.insert(text);
    }
  }
  // Ten repeated digits, seven rising runs and seven falling runs make 24. Runs that wrap around,
  // such as 8901 and 0987, are not among them and are accepted in the next test.
  const std::set<std::string> expected = {"0000", "1111", "2222", "3333", "4444", "5555",
                                          "6666", "7777", "8888", "9999", "0123", "1234",
                                          "2345", "3456", "4567", "5678", "6789", "3210",
                                          "4321", "5432", "6543", "7654", "8765", "9876"};
  EXPECT_EQ(refused, expected);
}

TEST(NewPin, FourDigitsFromTheDrawModuloTenThousand) {
  struct Case {
    std::uint32_t draw;
    const char* pin;
  };
  // Small values are padded with zeros, 42 to "0042", and large ones keep their last four digits:
  // 10042 gives "0042" and the largest draw, 4294967295, gives "7295".
  const Case cases[] = {
      {42, "0042"},   {1, "0001"},    {10042, "0042"}, {1235, "1235"},        {987, "0987"},
      {1122, "1122"}, {8901, "8901"}, {1098, "1098"},  {4294967295u, "7295"},
  };
  for (const auto& c : cases) EXPECT_EQ(pin_from(c.draw), c.pin) << c.draw;
}

TEST(NewPin, DrawsFourLittleEndianBytesPerTry) {
  // 1111 and then 1234 are refused; the third draw (0x01020304 = 16909060) gives 9060.
  util::ScriptedRandom random(little_endian(1111));
  random.push(little_endian(1234));
  random.push({0x04, 0x03, 0x02, 0x01});
  EXPECT_EQ(new_pin(random), "9060");
}

TEST(AddDuration, AddsExactlySignedDurations) {
  // The odd 123 ns would be lost by any rounding to coarser units; taking them off again must land
  // on the whole second.
  const util::WallTime at{std::chrono::seconds{1'700'000'000} + std::chrono::nanoseconds{123}};
  EXPECT_EQ(add_duration(at, std::chrono::minutes{5}), at + std::chrono::seconds{300});
  EXPECT_EQ(add_duration(at, -std::chrono::nanoseconds{123}),
            util::WallTime{std::chrono::seconds{1'700'000'000}});
  EXPECT_EQ(add_duration(at, std::chrono::nanoseconds{0}), at);
}

TEST(FullName, JoinsWithOneSpaceAndTrimsTheWhole) {
  struct Case {
    const char* first;
    const char* last;
    const char* full;
  };
  // The joining space is added even beside an empty name and then trimmed away. Inner spaces stay:
  // "Ada " and " Obi" give three. The last row needs trimming of Unicode spaces, not just ASCII
  // ones.
  const Case cases[] = {
      {"Ada", "Obi", "Ada Obi"},
      {"Ada", "", "Ada"},
      {"", "Obi", "Obi"},
      {"", "", ""},
      {"  Ada", "Obi\t", "Ada Obi"},
      {"Ada ", " Obi", "Ada   Obi"},  // only the ends are trimmed
      {"\u00a0Ada", "Obi\u3000", "Ada Obi"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(full_name(c.first, c.last), c.full) << c.first << "|" << c.last;
}

}  // namespace
}  // namespace zelto::app
