#pragma once
// The picture folder service: GET and HEAD "/assets/{relative path}" from the App's pictures
// folder, with content types by extension, last-modification dates, conditional requests and
// single byte ranges. A folder answers its "index.html" when the path ends in "/" and 307 to the
// path with "/" added otherwise. Every percent-decoded segment must name something inside its
// folder (no empty or dot segment, no "\" or NUL), no link is followed at any level and only a
// regular file is read (a FIFO or device is 404), so nothing outside the folder is ever read.
// Thread contract: callable from any task; file system calls run on the blocking pool.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/record.h"
#include "server/reply.h"
#include "server/request.h"

namespace zelto::server {

namespace asio = boost::asio;

// "/assets" itself or any path below it.
bool is_picture_path(std::string_view path);

asio::awaitable<Reply> serve_picture(App& app, const Request& request);

// A single byte range of a file of `size` bytes, from a "range" header value.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};
enum class RangeKind { Whole, Part, Unsatisfiable };
struct RangeAnswer {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};
// Whole for a value that is not one well-formed "bytes=" range (several ranges included).
RangeAnswer parse_range(std::string_view value, std::uint64_t size);

}  // namespace zelto::server
