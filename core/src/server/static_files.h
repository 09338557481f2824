#pragma once
// The picture folder service: GET and HEAD "/assets/{file}" from the App's pictures folder, with
// content types by extension, last-modification dates, conditional requests and single byte
// ranges. Only a plain file name directly inside the folder is served: a name that is empty,
// "." or "..", or that holds "/", "\" or NUL once percent-decoded, is answered 404, and the file
// is opened without following a symbolic link, so nothing outside the folder is ever read.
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
