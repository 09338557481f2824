/*
 * Answers a request from a table of embedded files sorted by path. The target loses its query and
 * leading slashes and is looked up by binary search; a miss falls back to index.html, then
 * learner.html, then a page held in this code. The forms without a table argument pass the
 * generated table to those that take one.
 */
#include "server/assets.h"

#include <algorithm>
#include <string>

#include "server/content_type.h"

namespace zelto::assets {
namespace {

// Tells browsers to reuse a file for 365 days without asking again, so changed content needs a new
// path to be seen.
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
constexpr std::string_view kNoCache = "no-cache";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Shown when the program was built without the learner web app.
constexpr std::string_view kBuiltInPage =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Zelto</title>\n"
    "<style>\n"
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#f3f4f6;font-family:system-ui,sans-serif;color:#1f2937}\n"
    ".card{background:#fff;border:1px solid #e5e7eb;border-radius:16px;padding:32px;"
    "max-width:420px;margin:16px}\n"
    "h1{margin:0 0 12px;font-size:22px;color:#1d4ed8}\n"
    "p{margin:8px 0 0;line-height:1.5}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<div class=\"card\">\n"
    "<h1>Zelto centre</h1>\n"
    "<p>The centre computer is running, but the student app was not built into it.</p>\n"
    "<p>Build the learner front-end, then rebuild the program.</p>\n"
    "</div>\n"
    "</body>\n"
    "</html>\n";

server::Reply file_reply(const LearnerAsset& asset, std::string_view type, std::string_view cache) {
  server::Reply reply;
  reply.set(server::http::field::content_type, type);
  reply.set(server::http::field::cache_control, cache);
  reply.body = asset.data;
  return reply;
}

}  // namespace

const LearnerAsset* find_asset(std::string_view path) { return find_asset_in(table(), path); }

server::Reply serve_asset(std::string_view target) { return serve_asset_from(table(), target); }

const LearnerAsset* find_asset_in(std::span<const LearnerAsset> files, std::string_view path) {
  std::string wanted(path);
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  // Finds the first path not below the wanted one, which may be a different file, hence the
  // equality test after it. A table out of byte order would hide files that are present.
  const auto found = std::lower_bound(
      files.begin(), files.end(), wanted,
      [](const LearnerAsset& asset, const std::string& key) { return asset.path < key; });
  if (found == files.end() || found->path != wanted) return nullptr;
  return &*found;
}

server::Reply serve_asset_from(std::span<const LearnerAsset> files, std::string_view target) {
  auto rest = target.substr(0, target.find('?'));
  // For "//app/x.js?v=1" the query is already cut, and dropping two slashes leaves "app/x.js". A
  // target of slashes only gives npos, which min caps at the length, so nothing remains and the
  // entry page is served.
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  if (!rest.empty()) {
    if (const auto* asset = find_asset_in(files, rest)) {
      return file_reply(*asset, server::content_type_for(rest),
                        rest.starts_with("app/") ? kImmutable : kNoCache);
    }
  }
  const auto* entry = find_asset_in(files, "index.html");
  if (!entry) entry = find_asset_in(files, "learner.html");
  if (entry) return file_reply(*entry, kHtml, kNoCache);
  server::Reply page;
  page.set(server::http::field::content_type, kHtml);
  page.body = kBuiltInPage;
  return page;
}

}  // namespace zelto::assets
