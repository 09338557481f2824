/*
 * Seat PINs are drawn at random and drawn again while they are easy to guess; a time sum and a
 * trimmed name join are plain helpers beside them. The PIN path turns four random bytes into a
 * number, the number into four digits, and tests those digits before returning them.
 */
#include "app/helpers.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "util/text.h"

namespace zelto::app {
namespace {

// Easy guesses: all digits equal, or each digit one more (or one less) than the one before.
bool is_guessable(const std::string& pin) {
  // Each flag survives only while every neighbouring pair fits: 4567 keeps `up`, while 8901 loses
  // it at 9 to 0, as runs do not wrap.
  bool same = true;
  bool up = true;
  bool down = true;
  for (std::size_t i = 1; i < pin.size(); ++i) {
    same = same && pin[i] == pin[i - 1];
    up = up && pin[i] == pin[i - 1] + 1;
    down = down && pin[i] == pin[i - 1] - 1;
  }
  return same || up || down;
}

std::uint32_t draw_u32(util::RandomSource& random) {
  std::array<std::uint8_t, 4> bytes{};
  random.fill(bytes);
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

std::string new_pin(util::RandomSource& random) {
  // Only 24 of the 10000 PINs are refused, so a redraw is rare; a fixed test source that repeats a
  // refused PIN would loop for ever.
  for (;;) {
    // Four digits and the terminating zero that snprintf writes.
    std::array<char, 5> digits{};
    std::snprintf(digits.data(), digits.size(), "%04u",
                  static_cast<unsigned>(draw_u32(random) % 10000));
    std::string pin(digits.data(), 4);
    if (!is_guessable(pin)) return pin;
  }
}

util::WallTime add_duration(util::WallTime at, std::chrono::nanoseconds duration) {
  return at + duration;
}

std::string full_name(std::string_view first_name, std::string_view last_name) {
  std::string joined;
  joined.reserve(first_name.size() + 1 + last_name.size());
  joined.append(first_name).append(" ").append(last_name);
  return util::trim(joined);
}

}  // namespace zelto::app
