/*
 * Pins which link texts may be opened. One test lists fixed cases, another compares the
 * hand-written link_allowed with a regex built from kLinkPattern over generated texts, and a third
 * feeds in very long links. The last checks that check_link throws with the pattern in its message
 * for a refused link and passes a good one.
 */
#include "link_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "config.h"

#include "util/error.h"

namespace zelto::shell {
namespace {

TEST(LinkPatternTest, AllowsOnlyMailPhoneAndWebAddresses) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://zelto.ng/help", true},
      {"http://example.com", true},
      {"mailto:help@zelto.ng", true},
      {"tel:08012345678", true},
      {"https://", false},
      {"https://x", false},
      {"tel:+2348012345678", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {" https://zelto.ng", false},
      {"HTTPS://zelto.ng", false},
      {"https://a\n", false},
      {"https://ab\n", true},
      {"https://-x", false},
      {"tel:0", false},
      {"tel:0 ", true},
      {"mailto:\xc3\xa9t\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;
}

// The hand-written matcher answers as the pattern itself does, on short texts (where a regex
// engine copes) around every scheme.
TEST(LinkPatternTest, AgreesWithThePattern) {
  const std::regex pattern(std::string(kLinkPattern), std::regex::ECMAScript);
  const std::vector<std::string> starts = {"mailto:", "tel:", "http://", "https://", "https:/",
                                           "htp://",  "mailto", "",      "xtel:"};
  const std::vector<std::string> pieces = {"a", "Z", "_", "9", "-", ".", "\n", "\r", "\xc3", " "};
  std::vector<std::string> tails = {""};
  for (int length = 0; length < 3; ++length) {
    // A copy, because pushing to tails while iterating over it would invalidate the iterators.
    const auto shorter = tails;
    for (const auto& tail : shorter) {
      // Extends just the tails made in the previous round, which avoids duplicates. The rounds
      // give 1 + 10 + 100 + 1000 = 1111 tails, so 9999 links over the nine starts.
      if (tail.size() != static_cast<std::size_t>(length)) continue;
      for (const auto& piece : pieces) tails.push_back(tail + piece);
    }
  }
  for (const auto& start : starts) {
    for (const auto& tail : tails) {
      const auto url = start + tail;
      EXPECT_EQ(link_allowed(url), std::regex_search(url, pattern)) << url;
    }
  }
}

TEST(LinkPatternTest, LongLinksAreMatchedWithoutRecursion) {
  const std::string long_link = "https://" + std::string(30'001, 'a');
  EXPECT_TRUE(link_allowed(long_link));
  EXPECT_TRUE(link_allowed("mailto:" + std::string(1'000'000, 'b') + "@zelto.ng"));
  EXPECT_FALSE(link_allowed("file://" + std::string(1'000'000, 'a')));
}

TEST(LinkPatternTest, RefusalNamesThePattern) {
  try {
    check_link("file:///etc/passwd");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Scoped command argument at position 0 was found, but failed regex validation "
                 R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  }
  EXPECT_NO_THROW(check_link("https://zelto.ng"));
}

}  // namespace
}  // namespace zelto::shell
