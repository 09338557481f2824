/*
 * Maps a path's extension to a media type by binary search in a sorted constant table. The
 * extension is lowercased in a small stack buffer, so a lookup allocates nothing, and the returned
 * view points at constant data that outlives the call.
 */
#include "server/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelto::server {
namespace {

// Sorted by extension for a binary search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
    {"avif", "image/avif"},       {"bmp", "image/bmp"},
    {"css", "text/css"},          {"gif", "image/gif"},
    {"htm", "text/html"},         {"html", "text/html"},
    {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},        {"js", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"},
    {"mjs", "text/javascript"},   {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},         {"otf", "font/otf"},
    {"pdf", "application/pdf"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"tif", "image/tiff"},
    {"tiff", "image/tiff"},       {"ttf", "font/ttf"},
    {"txt", "text/plain"},        {"wasm", "application/wasm"},
    {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},       {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},      {"xml", "text/xml"},
}};

// Stops the build when an entry is added out of order, since the binary search could then miss
// entries. Pairs compare by extension first, so "jpeg" must stand before "jpg".
static_assert(std::is_sorted(kTypes.begin(), kTypes.end()));

constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

std::string_view content_type_for(std::string_view path) {
  // The dot is sought in the last segment only: "v1.2/readme" has no extension, and "a/b.JPG"
  // gives "JPG".
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return kOctetStream;
  const auto ext = name.substr(dot + 1);
  // The upper bound keeps the copy below inside lowered; the longest key, "webmanifest", has 11
  // characters. A name ending in a dot has an empty extension.
  if (ext.empty() || ext.size() > 16) return kOctetStream;
  char lowered[16];
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lowered, ext.size());
  const auto found =
      std::lower_bound(kTypes.begin(), kTypes.end(), key,
                       [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (found == kTypes.end() || found->first != key) return kOctetStream;
  return found->second;
}

}  // namespace zelto::server
