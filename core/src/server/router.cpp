/*
 * Matches request paths against the route table segment by segment. The constructor splits each
 * pattern once; `match` splits the incoming path the same way and tries the patterns in table
 * order. Splitting comes before percent-decoding, so an escaped slash stays inside its parameter
 * instead of adding a segment.
 */
#include "server/router.h"

#include "util/text.h"

namespace zelto::server {
namespace {

// The result views into `path`, which must outlive it. "/api/me" gives "api" and "me"; "/api/me/"
// adds an empty third segment and so does not match the same pattern.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Compares segments; fills params on success.
bool matches(const std::vector<std::string_view>& pattern,
             const std::vector<std::string_view>& segments, PathParams& params) {
  if (pattern.size() != segments.size()) return false;
  // `params` is reused across routes, so values left by a pattern that failed halfway are dropped
  // here.
  params.clear();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i].starts_with(':')) {
      if (segments[i].empty()) return false;
      // Fixed segments are compared raw, parameters decoded: "a%20b" reaches the handler as "a b".
      auto decoded = percent_decode(segments[i]);
      if (!decoded || !util::is_valid_utf8(*decoded)) return false;
      params.emplace_back(pattern[i].substr(1), std::move(*decoded));
    } else if (pattern[i] != segments[i]) {
      return false;
    }
  }
  return true;
}

// A GET route contributes "GET,HEAD", because `match` lets HEAD use it.
void add_allowed(std::string& allow, http::verb method) {
  auto add = [&](std::string_view name) {
    if (allow.find(name) != std::string::npos) return;
    if (!allow.empty()) allow += ',';
    allow += name;
  };
  add(http::to_string(method));
  if (method == http::verb::get) add("HEAD");
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: in "%4" the index 0 + 2 reaches the size 2, so the text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

const std::string& Request::param(std::string_view name) const {
  static const std::string kNone;
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return kNone;
}

Router::Router(std::span<const Route> routes) {
  routes_.reserve(routes.size());
  for (const auto& route : routes) routes_.push_back({&route, split_segments(route.path)});
}

Router::Match Router::match(http::verb method, std::string_view path) const {
  const auto wanted = method == http::verb::head ? http::verb::get : method;
  const auto segments = split_segments(path);
  Match result;
  std::string allow;
  PathParams params;
  for (const auto& compiled : routes_) {
    if (!matches(compiled.segments, segments, params)) continue;
    if (compiled.route->method == wanted) {
      result.route = compiled.route;
      result.params = std::move(params);
      return result;
    }
    // The path fits but the method does not; keep looking, since a later route may have the same
    // path with the wanted method.
    add_allowed(allow, compiled.route->method);
  }
  if (!allow.empty()) result.allow = std::move(allow);
  return result;
}

}  // namespace zelto::server
