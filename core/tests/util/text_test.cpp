#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelto::util {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct Utf8Case {
  std::string input;
  bool valid;
  std::string lossy;
  std::size_t chars;
};

TEST(Text, ValidationRepairAndCountingAgree) {
  const Utf8Case cases[] = {
      {"", true, "", 0},
      {"abc", true, "abc", 3},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 8},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1},  // U+10FFFF
      {"a\x80"
       "b",
       false, "a" + kFffd + "b", 3},                      // stray continuation byte
      {"\xC0\xAF", false, kFffd + kFffd, 2},              // overlong: two ill-formed bytes
      {"\xE0\x80\x80", false, kFffd + kFffd + kFffd, 3},  // overlong three-byte form
      {"\xED\xA0\x80", false, kFffd + kFffd + kFffd, 3},  // surrogate U+D800
      {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd, 4},  // above U+10FFFF
      {"\xE2\x82", false, kFffd, 1},  // truncated: one maximal subpart
      {"\xF0\x9F\x98"
       "x",
       false, kFffd + "x", 2},
      {"\xE2\x82\xAC\x80", false, "\xE2\x82\xAC" + kFffd, 2},
      {"\xFF\xFE", false, kFffd + kFffd, 2},
      {std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
      // Long ASCII runs around the multi-byte and ill-formed parts.
      {"abcdefgh12345678\xC3\xA9" "abcdefgh", true, "abcdefgh12345678\xC3\xA9" "abcdefgh", 25},
      {"abcdefgh1234567\x80", false, "abcdefgh1234567" + kFffd, 16},
      {"abcdefg\xE2\x82\xAC" "abcdefgh\xED\xA0\x80", false,
       "abcdefg\xE2\x82\xAC" "abcdefgh" + kFffd + kFffd + kFffd, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    EXPECT_EQ(is_valid_utf8(c.input), c.valid);
    EXPECT_EQ(from_utf8_lossy(c.input), c.lossy);
    EXPECT_TRUE(is_valid_utf8(from_utf8_lossy(c.input)));
    EXPECT_EQ(count_chars(c.input), c.chars);
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\r\n a b \n", "a b"},
      {"\xC2\xA0no-break\xC2\xA0", "no-break"},                // U+00A0
      {"\xE3\x80\x80ideographic\xE2\x80\xA8", "ideographic"},  // U+3000, U+2028
      {"\xE2\x80\x8Bzero-width\xE2\x80\x8B",
       "\xE2\x80\x8Bzero-width\xE2\x80\x8B"},  // not White_Space
      {"  \xE2\x82 ", kFffd},                  // ill-formed core is kept, repaired
      {" x\x80", "x" + kFffd},
      {"\x85", kFffd},  // a lone byte 0x85 is not U+0085
      {"\xC2\x85"
       "a\xC2\x85",
       "a"},  // U+0085 NEL is White_Space
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(input));
    EXPECT_EQ(trim(input), expected);
  }
}

TEST(Text, TruncateCountsScalarValuesNotBytes) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_EQ(truncate_chars(text, 0), "");
  EXPECT_EQ(truncate_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(truncate_chars(text, 3), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(truncate_chars(text, 4), text);
  EXPECT_EQ(truncate_chars(text, 100), text);
  EXPECT_EQ(truncate_chars("\xFF\xFFok", 3), kFffd + kFffd + "o");
}

TEST(Text, FullCaseMappingInRootLocale) {
  const struct {
    std::string input, lower, upper;
  } cases[] = {
      {"Hello", "hello", "HELLO"},
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                            // ß upper-cases to two letters
      {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // İ lower-cases to i + combining dot
      {"I", "i", "I"},                        // root locale: no Turkish dotless i
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82",
       "\xCE\xA3\xCE\x91\xCE\xA3"},            // final sigma
      {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},  // ﬁ ligature
      {"x\xFF", "x" + kFffd, "X" + kFffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(to_lower(c.input), c.lower);
    EXPECT_EQ(to_upper(c.input), c.upper);
  }
}

}  // namespace
}  // namespace zelto::util
