/*
 * Answers requests below "/assets" with files from the pictures folder, including conditional and
 * partial requests. `serve_picture` decodes and splits the path, has `open_picture` walk the
 * folder through `util::blocking`, then weighs the date headers before the range. The reply
 * carries the open descriptor with an offset and length, so size, date and content all come from
 * the file that was opened, even if its name is replaced meanwhile.
 */
#include "server/static_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "server/content_type.h"
#include "server/router.h"
#include "util/async.h"
#include "util/time.h"

namespace zelto::server {
namespace {

constexpr std::string_view kPrefix = "/assets";

// A path segment that names something inside its folder.
bool is_safe_segment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 2 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return name.find_first_of(std::string_view("\\\0", 2)) == std::string_view::npos;
}

struct OpenedFile {
  std::shared_ptr<const platform::UniqueFd> fd;
  std::uint64_t size = 0;
  util::WallTime modified;
  std::string name;  // of the file itself, for its content type
};
struct NeedsSlash {};
using Found = std::variant<std::monostate, OpenedFile, NeedsSlash>;

// The decoded relative path's segments; a trailing "/" gives a last empty segment. Nothing when
// any other segment is empty, a dot segment, or holds a backslash or NUL.
std::optional<std::vector<std::string>> split_relative(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    // "a/b/" gives "a", "b" and ""; an empty path gives one empty segment, so the list never comes
    // out empty.
    segments.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (last && segments[i].empty()) break;  // a folder's own page
    if (!is_safe_segment(segments[i])) return std::nullopt;
  }
  return segments;
}

// What `segments` name inside `folder`, opened one segment at a time without following a link
// at any level, and without waiting on a FIFO or device: only a regular file is served.
Found open_picture(const std::filesystem::path& folder, std::vector<std::string> segments) {
  // The folder itself may be reached through a link; `O_NOFOLLOW` applies to the segments below
  // it.
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return {};
  // Needs at least one segment, which `split_relative` guarantees. An empty last one asks for the
  // folder's page.
  if (segments.back().empty()) segments.back() = "index.html";
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    platform::UniqueFd next(
        ::openat(dir.get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return {};
    dir = std::move(next);
  }
  platform::UniqueFd fd(
      ::openat(dir.get(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {};
  // Named without a trailing slash, a folder is redirected first, so that relative links in its
  // page resolve inside it.
  if (S_ISDIR(info.st_mode)) return NeedsSlash{};
  if (!S_ISREG(info.st_mode)) return {};
  OpenedFile opened;
  opened.size = static_cast<std::uint64_t>(info.st_size);
  // Whole seconds, as in HTTP dates; a kept fraction would make the file look newer than the date
  // the client was given.
  opened.modified = util::WallTime(std::chrono::seconds(info.st_mtim.tv_sec));
  opened.fd = std::make_shared<const platform::UniqueFd>(std::move(fd));
  opened.name = std::move(segments.back());
  return opened;
}

// Without the header there is no date, and the caller skips that condition.
std::optional<util::WallTime> header_date(const http::fields& headers, http::field name) {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return util::parse_http_date(found->value());
}

std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x", "-5" and a value beyond 64 bits all give nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// 307 to the same path with "/" added, the query kept.
Reply redirect_to_folder(const Request& request) {
  // Uses the raw path, so escapes stay as sent: "/assets/a%20b?x=1" becomes "/assets/a%20b/?x=1".
  const auto path = request.path();
  Reply moved(http::status::temporary_redirect);
  moved.set(http::field::location,
            std::string(path) + "/" + std::string(request.target.substr(path.size())));
  return moved;
}

}  // namespace

bool is_picture_path(std::string_view path) {
  // A path that has the prefix but is not equal to it is longer, so the index is in range.
  // "/assetsx" is refused.
  return path == kPrefix || (path.starts_with(kPrefix) && path[kPrefix.size()] == '/');
}

// Malformed values, other units and lists of ranges return `whole` instead of an error. With size
// 1000, "bytes=0-99" gives offset 0 and length 100, and "bytes=1000-" is unsatisfiable.
RangeAnswer parse_range(std::string_view value, std::uint64_t size) {
  RangeAnswer whole;
  value = trim(value);
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return whole;
  const auto spec = trim(value.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return whole;
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first_text = trim(spec.substr(0, dash));
  const auto last_text = trim(spec.substr(dash + 1));

  RangeAnswer answer;
  if (first_text.empty()) {
    const auto suffix = read_number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // A suffix counts from the end: "bytes=-200" of 1000 gives offset 800, length 200; a suffix
    // longer than the file covers all of it.
    const auto length = std::min(*suffix, size);
    answer.kind = RangeKind::Part;
    answer.range = {size - length, length};
    return answer;
  }
  const auto first = read_number(first_text);
  if (!first) return whole;
  // The test for 0 stops the subtraction from wrapping; an empty file then fails the check against
  // `size` below.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = read_number(last_text);
    if (!given || *given < *first) return whole;
    // An end past the file is cut to its last byte: "bytes=900-5000" of 1000 ends at 999, length
    // 100.
    last = std::min(*given, last);
  }
  // Must come before the length is computed: a start of 1500 in 1000 bytes would make `last -
  // *first` wrap around.
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  answer.kind = RangeKind::Part;
  answer.range = {*first, last - *first + 1};
  return answer;
}

asio::awaitable<Reply> serve_picture(App& app, const Request& request) {
  if (request.method != http::verb::get && request.method != http::verb::head) {
    Reply refused(http::status::method_not_allowed);
    refused.set(http::field::allow, "GET,HEAD");
    co_return refused;
  }
  const auto path = request.path();
  // Relies on the path having passed `is_picture_path`, which also means a non-empty rest begins
  // with "/".
  const auto rest = path.substr(kPrefix.size());
  if (rest.empty()) co_return redirect_to_folder(request);
  // Decoded before splitting, so "%2e%2e" and "%2f" are judged as the dots and slashes they stand
  // for.
  auto decoded = percent_decode(rest.substr(1));
  auto segments = decoded ? split_relative(*decoded) : std::nullopt;
  if (!segments) co_return empty_reply(http::status::not_found);

  // Folder and segments are captured by value, so the task does not refer to the request.
  auto open = [folder = app.pictures_dir, named = std::move(*segments)] {
    return open_picture(folder, named);
  };
  auto found = co_await util::blocking(app.db.blocking, std::move(open));
  if (std::holds_alternative<NeedsSlash>(found)) co_return redirect_to_folder(request);
  auto* opened = std::get_if<OpenedFile>(&found);
  if (!opened) co_return empty_reply(http::status::not_found);
  const auto type = content_type_for(opened->name);

  const auto& headers = request.headers;
  const auto last_modified = util::http_date(opened->modified);
  // Checked first, so a failed precondition answers 412 even when the other date would have
  // allowed a 304.
  if (auto since = header_date(headers, http::field::if_unmodified_since)) {
    if (opened->modified > *since) co_return empty_reply(http::status::precondition_failed);
  }
  if (auto since = header_date(headers, http::field::if_modified_since)) {
    if (opened->modified <= *since) {
      Reply unchanged(http::status::not_modified);
      unchanged.set(http::field::last_modified, last_modified);
      co_return unchanged;
    }
  }

  RangeAnswer range;
  if (auto found = headers.find(http::field::range); found != headers.end()) {
    const auto if_range = headers.find(http::field::if_range);
    // The date must equal the file's exactly; otherwise the range is dropped and the full file
    // goes out, so a client does not join parts of two versions.
    const bool range_applies =
        if_range == headers.end() ||
        util::parse_http_date(if_range->value()) == std::optional<util::WallTime>(opened->modified);
    if (range_applies) range = parse_range(found->value(), opened->size);
  }

  Reply reply;
  reply.set(http::field::accept_ranges, "bytes");
  reply.set(http::field::last_modified, last_modified);
  if (range.kind == RangeKind::Unsatisfiable) {
    reply.status = http::status::range_not_satisfiable;
    reply.set(http::field::content_range, fmt::format("bytes */{}", opened->size));
    co_return reply;
  }
  reply.set(http::field::content_type, type);
  FileRange body;
  // The reply shares the descriptor, keeping the file open after this coroutine ends.
  body.file = opened->fd;
  body.length = opened->size;
  if (range.kind == RangeKind::Part) {
    reply.status = http::status::partial_content;
    body.offset = range.range.first;
    body.length = range.range.length;
    // The header names the last byte inclusively: offset 800 and length 200 give "bytes
    // 800-999/1000". A part is at least one byte long, so the subtraction cannot wrap.
    reply.set(http::field::content_range, fmt::format("bytes {}-{}/{}", body.offset,
                                                      body.offset + body.length - 1, opened->size));
  }
  reply.body = std::move(body);
  co_return reply;
}

}  // namespace zelto::server
