/*
 * Turns the text of a log setting into a Filter and tells whether a record passes it.
 * Filter::parse splits the text at the first slash into directives and a message pattern, keeps
 * one directive per target, then sorts them and notes the highest level. Filter::enabled relies on
 * that sort and maximum and looks at level and target alone; Filter::matches tests the message
 * separately.
 */
#include "util/log_filter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelto::log {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_spaces(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Level>, 6> kNames = {{
      {"off", Level::Off},
      {"error", Level::Error},
      {"warn", Level::Warn},
      {"info", Level::Info},
      {"debug", Level::Debug},
      {"trace", Level::Trace},
  }};
  for (const auto& [text, level] : kNames) {
    if (iequals(name, text)) return level;
  }
  return std::nullopt;
}

// The comparison is exact, unlike that of level names, so "ALWAYS" gives Auto.
Style parse_style(std::string_view value) {
  if (value == "always") return Style::Always;
  if (value == "never") return Style::Never;
  return Style::Auto;
}

Filter Filter::parse(std::string_view spec, std::vector<std::string>& warnings) {
  Filter filter;
  // The pattern may itself hold "/", so only the first one separates it.
  const auto slash = spec.find('/');
  const std::string_view list = spec.substr(0, slash);

  const auto add = [&](std::string target, Level level) {
    auto same = std::find_if(filter.directives_.begin(), filter.directives_.end(),
                             [&](const Directive& d) { return d.target == target; });
    if (same != filter.directives_.end()) {
      same->level = level;  // a later directive for the same target wins
    } else {
      filter.directives_.push_back(Directive{std::move(target), level});
    }
  };

  std::size_t start = 0;
  while (start <= list.size()) {
    // After the last comma, find gives npos and min turns it into the list's end; start then
    // becomes size + 1, which ends the loop. Empty items, as in "info,,", are skipped without a
    // warning.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view directive = trim_spaces(list.substr(start, comma - start));
    start = comma + 1;
    if (directive.empty()) continue;

    const auto equals = directive.find('=');
    if (equals == std::string_view::npos) {
      // A bare word is tried as a level first: "debug" sets the default, while "zelto_core::db"
      // becomes a target at Trace.
      if (auto level = parse_level(directive)) {
        add("", *level);
      } else {
        add(std::string(directive), Level::Trace);
      }
      continue;
    }
    const std::string_view target = directive.substr(0, equals);
    const std::string_view level_text = directive.substr(equals + 1);
    const auto level =
        level_text.empty() ? std::optional<Level>(Level::Trace) : parse_level(level_text);
    if (target.empty() || !level) {
      warnings.push_back("ignoring invalid log directive \"" + std::string(directive) + "\"");
      continue;
    }
    add(std::string(target), *level);
  }
  if (filter.directives_.empty()) filter.directives_.push_back(Directive{"", Level::Error});

  // Longest first lets enabled stop at the first prefix match. Targets are unique by now, so two
  // of equal length cannot both be prefixes of one name and their order is irrelevant.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  for (const auto& d : filter.directives_) filter.max_level_ = std::max(filter.max_level_, d.level);

  if (slash != std::string_view::npos) {
    const std::string pattern(spec.substr(slash + 1));
    try {
      // If the constructor throws, pattern_ stays empty and matches accepts every message.
      filter.pattern_.emplace(pattern);
    } catch (const std::regex_error&) {
      warnings.push_back("ignoring invalid log message pattern \"" + pattern + "\"");
    }
  }
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  // With "zelto_core::db=debug,warn" the maximum is Debug: a Trace record stops here, while Debug
  // for zelto_core::sync reaches the empty target and fails there, as 4 > 2.
  if (level == Level::Off || level > max_level_) return false;
  for (const auto& d : directives_) {
    if (target.substr(0, d.target.size()) == d.target) return level <= d.level;
  }
  return false;
}

bool Filter::matches(std::string_view message) const {
  return !pattern_ || std::regex_search(message.begin(), message.end(), *pattern_);
}

}  // namespace zelto::log
