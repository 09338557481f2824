#include "commands/qr_svg.h"

#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace zelto::commands {
namespace {

struct Case {
  std::string text;
  int version;  // the smallest that holds the text at level M
  int width;    // pixels
};

std::size_t count_of(const std::string& haystack, char letter) {
  std::size_t n = 0;
  for (char c : haystack) n += c == letter;
  return n;
}

TEST(QrSvg, SmallestVersionAtLevelM) {
  // Level L would hold 17 bytes in version 1 and 32 in version 2; M holds 14 and 26.
  const std::vector<Case> cases = {
      {"", 1, 232},
      {"abcdefghijklmn", 1, 232},
      {"abcdefghijklmno", 2, 231},
      {"http://192.168.1.20:8080", 2, 231},
      {"0123456789012345678901234567890123", 1, 232},  // 34 digits fit version 1 at M
      {"01234567890123456789012345678901234", 2, 231},
      {std::string(27, 'x'), 3, 222},
  };
  for (const auto& c : cases) {
    const auto svg = qr_svg(c.text);
    const int n = 17 + 4 * c.version;
    const auto w = std::to_string(c.width);
    EXPECT_NE(
        svg.find("width=\"" + w + "\" height=\"" + w + "\" viewBox=\"0 0 " + w + " " + w + "\""),
        std::string::npos)
        << c.text;
    EXPECT_EQ(c.width % (n + 8), 0) << c.text;
    // One segment per dark module; a finder pattern alone has 33 dark modules, three of them 99.
    EXPECT_GT(count_of(svg, 'M'), 99u) << c.text;
  }
}

TEST(QrSvg, PathDrawsTheSymbolsModules) {
  const auto svg = qr_svg("http://192.168.1.20:8080");
  constexpr int kSize = 25;  // version 2
  constexpr int kPixels = 7;
  std::set<std::pair<int, int>> dark;  // (column, row)
  const std::regex segment(R"(M(\d+) (\d+)h7v7H\1V\2)");
  std::size_t segments = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), segment), end; it != end; ++it) {
    const int x = std::stoi((*it)[1]);
    const int y = std::stoi((*it)[2]);
    ASSERT_EQ(x % kPixels, 0);
    ASSERT_EQ(y % kPixels, 0);
    dark.insert({x / kPixels - 4, y / kPixels - 4});
    ++segments;
  }
  // Nothing else in the document has an M, and no module is drawn twice.
  EXPECT_EQ(segments, count_of(svg, 'M'));
  EXPECT_EQ(dark.size(), segments);
  for (const auto& [c, r] : dark) {
    EXPECT_TRUE(c >= 0 && c < kSize && r >= 0 && r < kSize) << c << "," << r;
  }
  // The top-left finder pattern: a dark ring, a light ring, a dark 3x3 core.
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
      const bool core = r >= 2 && r <= 4 && c >= 2 && c <= 4;
      EXPECT_EQ(dark.count({c, r}) == 1, ring || core) << c << "," << r;
    }
  }
  // The timing pattern along row 6 alternates, dark on even columns.
  for (int c = 8; c < kSize - 8; ++c) EXPECT_EQ(dark.count({c, 6}) == 1, c % 2 == 0) << c;
  EXPECT_TRUE(svg.ends_with(R"("/></svg>)"));
}

TEST(QrSvg, TooLongForAnyVersionFails) {
  EXPECT_THROW(qr_svg(std::string(3000, 'x')), qrcodegen::data_too_long);
}

}  // namespace
}  // namespace zelto::commands
