#include "link_pattern.h"

#include <gtest/gtest.h>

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
  };
  for (const auto& c : cases) EXPECT_EQ(link_allowed(c.url), c.allowed) << c.url;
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
