/*
 * Checks the conversions between WallTime and three text forms: a fixed-width row stamp, an RFC
 * 3339 time with offset, and an HTTP date. Most cases are built with the at helper around one
 * sample second, so differences in fraction, offset or layout stand out. Formatted text is parsed
 * back where a parser exists, and separate tables cover accepted variants and text that must give
 * nullopt.
 */
#include "util/time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelto::util {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// The nanoseconds always count forward from the second, also before 1970: at(-1, 250'000'000) is
// 1969-12-31T23:59:59.25Z.
WallTime at(std::int64_t epoch_seconds, std::int64_t nanos = 0) {
  return WallTime{seconds{epoch_seconds}} + nanoseconds{nanos};
}

constexpr std::int64_t kSample = 1'798'264'929;  // 2026-12-26T06:02:09Z, a Saturday

// The three forms keep different amounts of the fraction. The row stamp has exactly three digits
// and cuts off the rest, so 999'999'999 ns gives .999 and does not round up to the next second.
// The offset form uses no fraction or 3, 6 or 9 digits, whichever is the shortest that loses
// nothing, and the HTTP date drops the fraction.
TEST(Time, FormatsStampsOffsetTimesAndHttpDates) {
  const struct {
    WallTime time;
    std::string row, offset, http;
  } cases[] = {
      {at(kSample), "2026-12-26T06:02:09.000Z", "2026-12-26T06:02:09+00:00",
       "Sat, 26 Dec 2026 06:02:09 GMT"},
      {at(kSample, 120'000'000), "2026-12-26T06:02:09.120Z", "2026-12-26T06:02:09.120+00:00",
       "Sat, 26 Dec 2026 06:02:09 GMT"},
      {at(kSample, 123'456'000), "2026-12-26T06:02:09.123Z", "2026-12-26T06:02:09.123456+00:00",
       "Sat, 26 Dec 2026 06:02:09 GMT"},
      {at(kSample, 1), "2026-12-26T06:02:09.000Z", "2026-12-26T06:02:09.000000001+00:00",
       "Sat, 26 Dec 2026 06:02:09 GMT"},
      {at(kSample, 999'999'999), "2026-12-26T06:02:09.999Z", "2026-12-26T06:02:09.999999999+00:00",
       "Sat, 26 Dec 2026 06:02:09 GMT"},
      {at(1'709'251'199, 500'000'000), "2024-02-29T23:59:59.500Z", "2024-02-29T23:59:59.500+00:00",
       "Thu, 29 Feb 2024 23:59:59 GMT"},
      {at(951'782'400), "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00+00:00",
       "Tue, 29 Feb 2000 00:00:00 GMT"},
      {at(0), "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00+00:00",
       "Thu, 01 Jan 1970 00:00:00 GMT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(row_stamp(c.time), c.row);
    EXPECT_EQ(row_stamp(c.time).size(), 24u);
    EXPECT_EQ(offset_time(c.time), c.offset);
    EXPECT_EQ(http_date(c.time), c.http);
    // The offset form must come back to the exact nanosecond, while the HTTP date can only come
    // back to the start of its second.
    EXPECT_EQ(parse_rfc3339(c.offset), c.time);
    EXPECT_EQ(parse_http_date(c.http), std::chrono::floor<seconds>(c.time));
  }
}

// Rows can be sorted by stamp as plain text because the width is fixed and the fraction is padded
// with zeros. Without padding, 10 ms as ".01Z" and 1 ms as ".001Z" would no longer share one
// layout.
TEST(Time, RowStampTextOrderIsTimeOrder) {
  // Neighbours differ by at least one millisecond after truncation. Two times within the same
  // millisecond get equal stamps and would fail the strict comparison.
  const WallTime times[] = {
      at(kSample - 1, 999'999'999), at(kSample),     at(kSample, 1'000'000),
      at(kSample, 10'000'000),      at(kSample + 1), at(kSample + 86'400 * 400)};
  for (std::size_t i = 1; i < std::size(times); ++i) {
    EXPECT_LT(row_stamp(times[i - 1]), row_stamp(times[i])) << i;
  }
}

// The offset is subtracted to reach UTC: 07:32:09+01:30 is 06:02:09, and 23:02:09-07:00 on the
// 25th is 06:02:09 on the 26th. The last row lies just inside the range of a signed 64-bit
// nanosecond count, which ends during second 9'223'372'036.
TEST(Time, ParsesRfc3339Variants) {
  const struct {
    std::string text;
    WallTime expected;
  } cases[] = {
      {"2026-12-26T06:02:09Z", at(kSample)},
      {"2026-12-26t06:02:09z", at(kSample)},
      {"2026-12-26T07:32:09+01:30", at(kSample)},
      {"2026-12-25T23:02:09-07:00", at(kSample)},
      {"2026-12-26T06:02:09-00:00", at(kSample)},
      {"2026-12-26T06:02:09.5Z", at(kSample, 500'000'000)},
      {"2026-12-26T06:02:09.123456789Z", at(kSample, 123'456'789)},
      {"2026-12-26T06:02:09.1234567899999Z", at(kSample, 123'456'789)},  // truncated
      {"2024-02-29T00:00:00Z", at(1'709'251'199 - 86'399)},
      {"1969-12-31T23:59:59.25Z", at(-1, 250'000'000)},
      {"2262-04-11T23:47:15Z", at(9'223'372'035)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.expected);
  }
}

// The whole text must fit: a T between date and time, an offset with a colon, full-width fields
// and no spaces around them. Day numbers are checked against month and leap year, so 1900-02-29
// fails, and second 60 is refused. The years 9999 and 1600 are valid dates but lie outside what
// 64-bit nanoseconds around 1970 can hold.
TEST(Time, RejectsMalformedOrImpossibleRfc3339) {
  for (const char* text : {"",
                           "2026-12-26",
                           "2026-12-26 06:02:09Z",
                           "2026-12-26T06:02:09",
                           "2026-12-26T06:02Z",
                           "2026-12-26T06:02:09.Z",
                           "2026-12-26T06:02:09+0100",
                           "2026-12-26T06:02:09+01",
                           "2026-12-26T06:02:09Z ",
                           " 2026-12-26T06:02:09Z",
                           "26-12-26T06:02:09Z",
                           "2026-2-26T06:02:09Z",
                           "2026-02-30T00:00:00Z",
                           "2023-02-29T00:00:00Z",
                           "1900-02-29T00:00:00Z",
                           "2026-13-01T00:00:00Z",
                           "2026-00-01T00:00:00Z",
                           "2026-01-00T00:00:00Z",
                           "2026-04-31T00:00:00Z",
                           "2026-12-26T24:00:00Z",
                           "2026-12-26T23:60:00Z",
                           "2026-12-31T23:59:60Z",
                           "2026-12-26T06:02:09+24:00",
                           "2026-12-26T06:02:09+01:60",
                           "2026-12-26T06:02:09.1x",
                           "+026-12-26T06:02:09Z",
                           "9999-12-31T23:59:59Z",
                           "1600-01-01T00:00:00Z"}) {
    EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
  }
}

// The two older layouts are accepted beside the usual one. A two-digit year gets its century from
// the parser, 94 becoming 1994 and 26 becoming 2026, and the layout without a zone pads a
// one-digit day with a space. Month names are case-sensitive, the zone must be GMT and the weekday
// must agree with the date.
TEST(Time, ParsesObsoleteHttpDatesAndRejectsBadOnes) {
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), at(784'111'777));
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), at(784'111'777));
  EXPECT_EQ(parse_http_date("Saturday, 26-Dec-26 06:02:09 GMT"), at(kSample));
  EXPECT_EQ(parse_http_date("Sat Dec 26 06:02:09 2026"), at(kSample));
  for (const char* text : {"", "Sun, 26 Dec 2026 06:02:09 GMT",  // wrong weekday
                           "Sat, 26 Dec 2026 06:02:09 UTC", "Sat, 26 dec 2026 06:02:09 GMT",
                           "Sat, 6 Dec 2026 06:02:09 GMT", "Sat, 26 Dec 2026 06:02:09 GMT ",
                           "Mon, 30 Feb 2026 06:02:09 GMT", "Sat, 26 Dec 2026 24:02:09 GMT",
                           "Sat Dec 26 06:02:09 2026 GMT", "2026-12-26T06:02:09Z"}) {
    EXPECT_EQ(parse_http_date(text), std::nullopt) << text;
  }
}

// The result is the second argument minus the first, so it turns negative when the times are given
// in reverse and is not clamped to zero.
TEST(Time, SecondsBetween) {
  EXPECT_DOUBLE_EQ(seconds_between(at(kSample), at(kSample + 2, 500'000'000)), 2.5);
  EXPECT_DOUBLE_EQ(seconds_between(at(kSample + 1), at(kSample)), -1.0);
}

}  // namespace
}  // namespace zelto::util
