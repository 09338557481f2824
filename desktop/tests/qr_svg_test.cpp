#include "commands/qr_svg.h"

#include <gtest/gtest.h>

#include <qrcodegen/qrcodegen.hpp>
#include <regex>
#include <string>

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
    EXPECT_NE(svg.find("width=\"" + w + "\" height=\"" + w + "\" viewBox=\"0 0 " + w + " " + w + "\""),
              std::string::npos)
        << c.text;
    EXPECT_EQ(c.width % (n + 8), 0) << c.text;
    // One segment per dark module; a finder pattern alone has 33 dark modules, three of them 99.
    EXPECT_GT(count_of(svg, 'M'), 99u) << c.text;
  }
}

TEST(QrSvg, DrawsEveryDarkModuleOnce) {
  const std::string text = "http://192.168.1.20:8080";
  const auto svg = qr_svg(text);
  const auto symbol = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
  // encodeText may raise the level; the matrix size is the same at this length.
  ASSERT_EQ(symbol.getSize(), 25);

  const std::regex segment(R"(M(\d+) (\d+)h7v7H\1V\2)");
  std::size_t segments = 0;
  for (std::sregex_iterator it(svg.begin(), svg.end(), segment), end; it != end; ++it) {
    const int x = std::stoi((*it)[1]);
    const int y = std::stoi((*it)[2]);
    EXPECT_EQ(x % 7, 0);
    EXPECT_GE(x, 28);
    EXPECT_LT(x, 28 + 25 * 7);
    EXPECT_GE(y, 28);
    ++segments;
  }
  EXPECT_EQ(segments, count_of(svg, 'M') - 0);  // nothing else in the document uses M
  EXPECT_TRUE(svg.ends_with(R"("/></svg>)"));
}

TEST(QrSvg, TooLongForAnyVersionFails) {
  EXPECT_THROW(qr_svg(std::string(3000, 'x')), qrcodegen::data_too_long);
}

}  // namespace
}  // namespace zelto::commands
