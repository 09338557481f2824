#pragma once
// The logging settings as text: the filter ("info", "zelto_core::db=debug,warn", "sync/retry")
// and the colour style. Parsing is pure; a parsed Filter is immutable and safe to share.

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace zelto::log {

class Filter {
 public:
  // Parses a comma-separated list of directives, optionally followed by "/" and a regular
  // expression the message must contain a match of. A directive is a level alone (the default
  // for every target), a target alone (that target at every level) or target=level (an empty
  // level means every level). Directives that fit none of these, and a bad regular expression,
  // are left out with a line appended to `warnings`. With no valid directive only errors pass.
  static Filter parse(std::string_view spec, std::vector<std::string>& warnings);

  // Whether a record passes, ignoring the message pattern. The longest directive target that is a
  // prefix of `target` decides; a record no directive covers does not pass.
  bool enabled(Level level, std::string_view target) const;
  // Whether the message fits the pattern (always, when there is none).
  bool matches(std::string_view message) const;

 private:
  struct Directive {
    std::string target;  // empty: the default for every target
    Level level;
  };
  std::vector<Directive> directives_;  // longest target first
  Level max_level_ = Level::Off;
  std::optional<std::regex> pattern_;
};

// Case-insensitive level name ("OFF" ... "TRACE"); empty for anything else.
std::optional<Level> parse_level(std::string_view name);

enum class Style { Auto, Always, Never };
// "always" or "never"; any other value, absence included, is Auto.
Style parse_style(std::string_view value);

}  // namespace zelto::log
