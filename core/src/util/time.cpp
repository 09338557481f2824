/*
 * Writes instants as UTC text and reads them back, for RFC 3339 stamps and the three HTTP date
 * forms. The formatters split an instant with to_civil and print its fields. The parsers walk the
 * text with a Reader, have check_civil validate the fields and turn them into seconds, and let
 * make_time refuse what the clock cannot hold. A parser answers nullopt for text that does not fit
 * its form to the last character.
 */
#include "util/time.h"

#include <date/date.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

namespace zelto::util {
namespace {

using std::chrono::nanoseconds;
using Nanos = std::int64_t;

// The fraction rules below count in nanoseconds.
static_assert(std::is_same_v<WallTime::duration, nanoseconds>);

constexpr Nanos kNanosPerSecond = 1'000'000'000;

// The position of a day name equals the weekday number from c_encoding (0 = Sunday), for both
// printing and parsing. Month positions start at 0, hence the + 1 and - 1 where they are used.
constexpr std::array<std::string_view, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  unsigned weekday;  // 0 = Sunday
  Nanos nanos;       // within the second
};

Civil to_civil(WallTime time) {
  // floor rounds toward the past, so the time within the day is not negative even before 1970. One
  // nanosecond before the epoch becomes 1969-12-31 23:59:59 with 999,999,999 nanos, where
  // truncation would give a negative remainder.
  const auto day = date::floor<date::days>(time);
  const date::year_month_day ymd{day};
  const Nanos in_day = (time - day).count();
  const Nanos seconds = in_day / kNanosPerSecond;
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(seconds / 3600),
               static_cast<unsigned>(seconds / 60 % 60),
               static_cast<unsigned>(seconds % 60),
               date::weekday{day}.c_encoding(),
               in_day % kNanosPerSecond};
}

std::string date_and_time(const Civil& c) {
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}"), c.year, c.month, c.day,
                     c.hour, c.minute, c.second);
}

// The civil fields once checked; `seconds` is seconds since the epoch before any offset.
struct Checked {
  std::int64_t seconds;
  unsigned weekday;
};

std::optional<Checked> check_civil(int year, unsigned month, unsigned day, unsigned hour,
                                   unsigned minute, unsigned second) {
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{day}};
  // The date must be checked before the conversion to days below, which needs a valid one; 30
  // February stops here. A leap second written as :60 is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const date::sys_days days{ymd};
  // For 1994-11-06 08:49:37 this is 9075 days x 86400 + 31777 = 784111777.
  return Checked{static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + hour * 3600 +
                     minute * 60 + second,
                 date::weekday{days}.c_encoding()};
}

// Builds the instant when system_clock can hold it.
std::optional<WallTime> make_time(std::int64_t seconds, Nanos nanos) {
  // One second is kept free at each end, so that the product and the added nanos (below one
  // second) stay within int64. The bounds are about the years 1677 and 2262, so a well-formed date
  // in 9999 gives nullopt.
  constexpr std::int64_t kMax = std::numeric_limits<Nanos>::max() / kNanosPerSecond - 1;
  constexpr std::int64_t kMin = std::numeric_limits<Nanos>::min() / kNanosPerSecond + 1;
  if (seconds < kMin || seconds > kMax) return std::nullopt;
  return WallTime{nanoseconds{seconds * kNanosPerSecond + nanos}};
}

// A cursor over text that reads fixed-width fields.
class Reader {
 public:
  // Invariant: pos_ does not pass the end of the text, which keeps the subtraction in digits and
  // the substr in literal valid. A read that fails leaves pos_ where it was, so a caller can try
  // another reading at the same place.
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ == text_.size(); }
  // The '\0' at the end matches none of the characters the parsers look for.
  char peek() const { return done() ? '\0' : text_[pos_]; }

  bool digit_next() const { return !done() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

  std::optional<unsigned> digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += count;
    return value;
  }

  bool literal(std::string_view expected) {
    if (text_.substr(pos_, expected.size()) != expected) return false;
    pos_ += expected.size();
    return true;
  }

  bool one_of(std::string_view chars) {
    if (done() || chars.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  // Index of the name the text continues with, from `names`.
  template <std::size_t N>
  std::optional<unsigned> name(const std::array<std::string_view, N>& names) {
    // Names are matched with exact case, and a mismatch consumes nothing before the next try. In
    // each table no name is a prefix of another, so the order does not affect the result.
    for (unsigned i = 0; i < N; ++i) {
      if (literal(names[i])) return i;
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "hh:mm:ss" as three numbers.
struct Clock3 {
  unsigned hour, minute, second;
};
// Checks the shape alone: "25:00:00" is read here and refused later by check_civil. On failure the
// reader may have moved, so callers give up.
std::optional<Clock3> read_clock(Reader& r) {
  const auto h = r.digits(2);
  if (!h || !r.literal(":")) return std::nullopt;
  const auto m = r.digits(2);
  if (!m || !r.literal(":")) return std::nullopt;
  const auto s = r.digits(2);
  if (!s) return std::nullopt;
  return Clock3{*h, *m, *s};
}

std::optional<WallTime> finish_http(int year, unsigned month, unsigned day, const Clock3& clock,
                                    unsigned weekday) {
  const auto checked = check_civil(year, month, day, clock.hour, clock.minute, clock.second);
  // The stated weekday must agree with the date: "Mon, 06 Nov 1994" is refused because that day
  // was a Sunday.
  if (!checked || checked->weekday != weekday) return std::nullopt;
  return make_time(checked->seconds, 0);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<WallTime> parse_imf_fixdate(std::string_view text) {
  Reader r(text);
  const auto weekday = r.name(kDayNames);
  if (!weekday || !r.literal(", ")) return std::nullopt;
  const auto day = r.digits(2);
  if (!day || !r.literal(" ")) return std::nullopt;
  const auto month = r.name(kMonthNames);
  if (!month || !r.literal(" ")) return std::nullopt;
  const auto year = r.digits(4);
  if (!year || !r.literal(" ")) return std::nullopt;
  const auto clock = read_clock(r);
  if (!clock || !r.literal(" GMT") || !r.done()) return std::nullopt;
  return finish_http(static_cast<int>(*year), *month + 1, *day, *clock, *weekday);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<WallTime> parse_rfc850(std::string_view text) {
  Reader r(text);
  const auto weekday = r.name(kLongDayNames);
  if (!weekday || !r.literal(", ")) return std::nullopt;
  const auto day = r.digits(2);
  if (!day || !r.literal("-")) return std::nullopt;
  const auto month = r.name(kMonthNames);
  if (!month || !r.literal("-")) return std::nullopt;
  const auto year = r.digits(2);
  if (!year || !r.literal(" ")) return std::nullopt;
  const auto clock = read_clock(r);
  if (!clock || !r.literal(" GMT") || !r.done()) return std::nullopt;
  // Two-digit years 70 to 99 fall in the 1900s and 00 to 69 in the 2000s: 94 is 1994, 69 is 2069.
  const int full_year = static_cast<int>(*year) + (*year >= 70 ? 1900 : 2000);
  return finish_http(full_year, *month + 1, *day, *clock, *weekday);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<WallTime> parse_asctime(std::string_view text) {
  Reader r(text);
  const auto weekday = r.name(kDayNames);
  if (!weekday || !r.literal(" ")) return std::nullopt;
  const auto month = r.name(kMonthNames);
  if (!month || !r.literal(" ")) return std::nullopt;
  std::optional<unsigned> day;
  // The separator is already consumed, so a second space means a padded one-digit day, as in "Nov
  // 6"; otherwise two digits are required.
  if (r.literal(" ")) {
    day = r.digits(1);
  } else {
    day = r.digits(2);
  }
  if (!day || !r.literal(" ")) return std::nullopt;
  const auto clock = read_clock(r);
  if (!clock || !r.literal(" ")) return std::nullopt;
  const auto year = r.digits(4);
  if (!year || !r.done()) return std::nullopt;
  return finish_http(static_cast<int>(*year), *month + 1, *day, *clock, *weekday);
}

}  // namespace

std::string row_stamp(WallTime time) {
  const Civil c = to_civil(time);
  // The fraction is cut, not rounded: 1,999,999 ns prints as ".001". It has three digits even when
  // zero, so stamps keep one width.
  return fmt::format(FMT_COMPILE("{}.{:03}Z"), date_and_time(c), c.nanos / 1'000'000);
}

std::string offset_time(WallTime time) {
  const Civil c = to_civil(time);
  // Takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 120,000,000 ns gives ".120" and
  // 120,500,000 gives ".120500".
  std::string fraction;
  if (c.nanos == 0) {
    // whole seconds carry no fraction
  } else if (c.nanos % 1'000'000 == 0) {
    fraction = fmt::format(FMT_COMPILE(".{:03}"), c.nanos / 1'000'000);
  } else if (c.nanos % 1'000 == 0) {
    fraction = fmt::format(FMT_COMPILE(".{:06}"), c.nanos / 1'000);
  } else {
    fraction = fmt::format(FMT_COMPILE(".{:09}"), c.nanos);
  }
  return fmt::format(FMT_COMPILE("{}{}+00:00"), date_and_time(c), fraction);
}

std::optional<WallTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  const auto year = r.digits(4);
  if (!year || !r.literal("-")) return std::nullopt;
  const auto month = r.digits(2);
  if (!month || !r.literal("-")) return std::nullopt;
  const auto day = r.digits(2);
  if (!day || !r.one_of("Tt")) return std::nullopt;
  const auto clock = read_clock(r);
  if (!clock) return std::nullopt;

  Nanos nanos = 0;
  if (r.literal(".")) {
    if (!r.digit_next()) return std::nullopt;
    // Each digit is worth a tenth of the one before: ".25" adds 2 x 100,000,000 and 5 x
    // 10,000,000. Once scale is 1, after nine digits, further digits are consumed but dropped.
    Nanos scale = kNanosPerSecond;
    while (r.digit_next()) {
      const unsigned digit = *r.digits(1);
      if (scale > 1) {
        scale /= 10;
        nanos += digit * scale;
      }
    }
  }

  std::int64_t offset = 0;
  if (!r.one_of("Zz")) {
    // Peeked before one_of moves past it, since the sign is needed once the digits are read.
    const char sign = r.peek();
    if (!r.one_of("+-")) return std::nullopt;
    const auto hours = r.digits(2);
    if (!hours || !r.literal(":")) return std::nullopt;
    const auto minutes = r.digits(2);
    if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // The cast to a signed type comes before the sign is applied, so a minus gives a true negative
    // instead of a wrapped unsigned value.
    offset = (sign == '+' ? 1 : -1) * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
  }
  if (!r.done()) return std::nullopt;

  const auto checked =
      check_civil(static_cast<int>(*year), *month, *day, clock->hour, clock->minute, clock->second);
  if (!checked) return std::nullopt;
  // Local time is UTC plus the offset, so it is subtracted: 00:30 at +02:00 is 22:30 UTC the day
  // before. The range check in make_time sees the shifted value.
  return make_time(checked->seconds - offset, nanos);
}

// Fractions of a second are dropped, so parsing the result gives back the instant cut to its
// second.
std::string http_date(WallTime time) {
  const Civil c = to_civil(time);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDayNames[c.weekday], c.day,
                     kMonthNames[c.month - 1], c.year, c.hour, c.minute, c.second);
}

std::optional<WallTime> parse_http_date(std::string_view text) {
  // Each attempt starts a fresh Reader at the beginning. "Sunday, 06-Nov-94 ..." matches "Sun" in
  // the first form, fails on the comma and goes on to the second.
  if (auto t = parse_imf_fixdate(text)) return t;
  if (auto t = parse_rfc850(text)) return t;
  return parse_asctime(text);
}

// Negative when `to` is earlier than `from`.
double seconds_between(WallTime from, WallTime to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace zelto::util
