#include "link_pattern.h"

#include <array>
#include <string>

#include "config.h"
#include "util/error.h"

namespace zelto::shell {

namespace {

// kLinkPattern matched by hand: a regex engine that recurses per character overflows the stack
// on a long link. With the pattern's backtracking, "scheme, \w+, .+" holds exactly when the
// scheme is followed by one word character and then one character other than a line break.
constexpr std::array<std::string_view, 4> kSchemes = {"mailto:", "tel:", "http://", "https://"};

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool line_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

bool link_allowed(std::string_view url) {
  for (const auto scheme : kSchemes) {
    if (!url.starts_with(scheme)) continue;
    const auto rest = url.substr(scheme.size());
    if (rest.size() >= 2 && word_char(rest[0]) && !line_break(rest[1])) return true;
  }
  return false;
}

void check_link(std::string_view url) {
  if (!link_allowed(url)) {
    throw Error("Scoped command argument at position 0 was found, but failed regex validation " +
                std::string(kLinkPattern));
  }
}

}  // namespace zelto::shell
