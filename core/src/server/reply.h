#pragma once
// What a handler answers: status, headers and a body that is owned text, constant data of the
// program (served without copying) or a byte range of an open file (sent in 64 KiB chunks).
// Thread contract: plain movable values; a file range shares its descriptor read-only.

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/status.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "platform/unique_fd.h"

namespace zelto::server {

namespace http = boost::beast::http;

struct FileRange {
  std::shared_ptr<const platform::UniqueFd> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Reply {
  explicit Reply(http::status code = http::status::ok) : status(code) {}

  http::status status;
  http::fields headers;
  std::variant<std::string, std::string_view, FileRange> body;

  void set(http::field name, std::string_view value) { headers.set(name, value); }
  std::uint64_t body_size() const;
};

// 200 with a generic JSON value written compactly, object keys in ascending byte order.
Reply json_reply(const nlohmann::json& value);
// 200 with JSON text already written by the caller (declared records keep their order).
Reply json_text_reply(std::string text);
// A plain-text reply, "text/plain; charset=utf-8".
Reply text_reply(http::status status, std::string text);
// A reply without body.
Reply empty_reply(http::status status);

}  // namespace zelto::server
