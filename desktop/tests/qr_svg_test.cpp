#include "commands/qr_svg.h"

#include "commands/qr_segments.h"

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

// Join addresses split into segments optimally: the version is that of the shortest bit stream
// (worked out with an exhaustive search over every split), not that of one mode for the text.
TEST(QrSvg, OptimalSplitGivesTheSmallestVersion) {
  const struct {
    std::string text;
    int version;
    int one_mode_version;  // what the whole text in one mode needs
  } cases[] = {
      {"", 1, 1},
      {"http://192.168.100.200:8080", 2, 3},
      {"HTTP://192.168.100.200:8080", 2, 2},
      {"http://192.168.100.200:8080/ab", 2, 3},
      {"http://10.0.0.2:8080", 2, 2},
      {"http://192.168.100.200:8080/" + std::string(300, '0'), 8, 13},
      // Past version 9 the count fields widen: the split is made again for that range.
      {std::string(150, 'a') + std::string(250, '1'), 12, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_optimally(c.text, qrcodegen::QrCode::Ecc::MEDIUM).getVersion(), c.version)
        << c.text;
    const auto one_mode = qrcodegen::QrCode::encodeSegments(
        qrcodegen::QrSegment::makeSegments(c.text.c_str()), qrcodegen::QrCode::Ecc::MEDIUM);
    EXPECT_EQ(one_mode.getVersion(), c.one_mode_version) << c.text;
    const int span = 17 + 4 * c.version + 8;
    const auto w = std::to_string((220 + span - 1) / span * span);
    EXPECT_NE(qr_svg(c.text).find("width=\"" + w + "\" height=\"" + w + "\""), std::string::npos)
        << c.text;
  }
}

TEST(QrSvg, SegmentsCarryTheTextInOrder) {
  const auto segments = optimal_segments("http://192.168.100.200:8080", 1);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].getMode().getModeBits(), qrcodegen::QrSegment::Mode::BYTE.getModeBits());
  EXPECT_EQ(segments[0].getNumChars(), 4);  // "http"; ":/" is cheaper as alphanumeric
  EXPECT_EQ(segments[1].getMode().getModeBits(),
            qrcodegen::QrSegment::Mode::ALPHANUMERIC.getModeBits());
  EXPECT_EQ(segments[1].getNumChars(), 23);
  EXPECT_TRUE(optimal_segments("", 1).empty());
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
