#pragma once
// Wall-time texts: the fixed-width UTC stamps stored in rows, RFC 3339 with an explicit offset,
// and HTTP dates. Every function is pure and thread-safe. Times are UTC; leap seconds do not
// exist for system_clock, so ":60" is rejected by the parsers.

#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"

namespace zelto::util {

// Exactly 24 characters, "2026-12-26T06:02:09.123Z": milliseconds truncated, so text order is
// time order.
std::string row_stamp(WallTime time);

// RFC 3339 with "+00:00" and 0, 3, 6 or 9 fraction digits, the fewest that hold the value
// exactly: "2026-12-26T06:02:09+00:00", "...09.120+00:00", "...09.123456+00:00".
std::string offset_time(WallTime time);

// Parses RFC 3339 date-time text: "T" or "t" between date and time, an optional fraction of any
// length (digits past nanoseconds are dropped, not rounded), and "Z", "z" or "+hh:mm"/"-hh:mm".
// Empty for anything else, for impossible dates and times (February 30, month 13, hour 24) and
// for instants system_clock cannot hold (before 1677 or after 2262).
std::optional<WallTime> parse_rfc3339(std::string_view text);

// IMF-fixdate, "Sat, 26 Dec 2026 06:02:09 GMT" (fraction of a second dropped).
std::string http_date(WallTime time);

// Parses an HTTP date: IMF-fixdate, and the obsolete RFC 850 ("Saturday, 26-Dec-26 06:02:09 GMT",
// two-digit years 70-99 in the 1900s, 00-69 in the 2000s) and asctime ("Sat Dec 26 06:02:09 2026")
// forms that HTTP recipients must accept. The weekday must fit the date. Empty when invalid.
std::optional<WallTime> parse_http_date(std::string_view text);

// `to - from` in seconds, negative when `to` is earlier.
double seconds_between(WallTime from, WallTime to);

}  // namespace zelto::util
