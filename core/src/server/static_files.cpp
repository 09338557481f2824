#include "server/static_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <string>

#include "server/content_type.h"
#include "server/router.h"
#include "util/async.h"
#include "util/time.h"

namespace zelto::server {
namespace {

constexpr std::string_view kPrefix = "/assets";

bool is_safe_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

struct OpenedFile {
  std::shared_ptr<const platform::UniqueFd> fd;
  std::uint64_t size = 0;
  util::WallTime modified;
};

// The regular file `name` directly inside `folder`; nothing for anything else.
std::optional<OpenedFile> open_picture(const std::filesystem::path& folder,
                                       const std::string& name) {
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::nullopt;
  platform::UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  OpenedFile opened;
  opened.size = static_cast<std::uint64_t>(info.st_size);
  opened.modified = util::WallTime(std::chrono::seconds(info.st_mtim.tv_sec));
  opened.fd = std::make_shared<const platform::UniqueFd>(std::move(fd));
  return opened;
}

std::optional<util::WallTime> header_date(const http::fields& headers, http::field name) {
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return util::parse_http_date(found->value());
}

std::optional<std::uint64_t> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool is_picture_path(std::string_view path) {
  return path == kPrefix || (path.starts_with(kPrefix) && path[kPrefix.size()] == '/');
}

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
    const auto length = std::min(*suffix, size);
    answer.kind = RangeKind::Part;
    answer.range = {size - length, length};
    return answer;
  }
  const auto first = read_number(first_text);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto given = read_number(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(*given, last);
  }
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
  const auto rest = request.path().substr(kPrefix.size());
  auto name = rest.starts_with('/') ? percent_decode(rest.substr(1)) : std::nullopt;
  if (!name || !is_safe_name(*name)) co_return empty_reply(http::status::not_found);

  const auto type = content_type_for(*name);
  auto open = [folder = app.pictures_dir, file = std::move(*name)] {
    return open_picture(folder, file);
  };
  auto opened = co_await util::blocking(app.db.blocking, std::move(open));
  if (!opened) co_return empty_reply(http::status::not_found);

  const auto& headers = request.headers;
  const auto last_modified = util::http_date(opened->modified);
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
  body.file = opened->fd;
  body.length = opened->size;
  if (range.kind == RangeKind::Part) {
    reply.status = http::status::partial_content;
    body.offset = range.range.first;
    body.length = range.range.length;
    reply.set(http::field::content_range, fmt::format("bytes {}-{}/{}", body.offset,
                                                      body.offset + body.length - 1, opened->size));
  }
  reply.body = std::move(body);
  co_return reply;
}

}  // namespace zelto::server
