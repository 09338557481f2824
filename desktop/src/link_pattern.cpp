#include "link_pattern.h"

#include <regex>
#include <string>

#include "config.h"
#include "util/error.h"

namespace zelto::shell {

bool link_allowed(std::string_view url) {
  static const std::regex pattern(std::string(kLinkPattern), std::regex::ECMAScript);
  return std::regex_search(url.begin(), url.end(), pattern);
}

void check_link(std::string_view url) {
  if (!link_allowed(url)) {
    throw Error("Scoped command argument at position 0 was found, but failed regex validation " +
                std::string(kLinkPattern));
  }
}

}  // namespace zelto::shell
