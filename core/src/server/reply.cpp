/*
 * Builds the replies that handlers return and measures their bodies. The JSON path runs through
 * `json_text_reply`, which sets the content type and takes over the text; an empty reply keeps the
 * variant's first alternative, an empty string of size 0.
 */
#include "server/reply.h"

#include "util/json.h"

namespace zelto::server {

std::uint64_t Reply::body_size() const {
  struct Size {
    std::uint64_t operator()(const std::string& s) const { return s.size(); }
    std::uint64_t operator()(std::string_view s) const { return s.size(); }
    std::uint64_t operator()(const FileRange& f) const { return f.length; }
  };
  // A file range counts its own length, not the file's: 200 bytes from a 1000-byte file give 200.
  return std::visit(Size{}, body);
}

Reply json_reply(const nlohmann::json& value) { return json_text_reply(json::dump(value)); }

Reply json_text_reply(std::string text) {
  Reply reply;
  reply.set(http::field::content_type, "application/json");
  reply.body = std::move(text);
  return reply;
}

Reply text_reply(http::status status, std::string text) {
  Reply reply(status);
  reply.set(http::field::content_type, "text/plain; charset=utf-8");
  reply.body = std::move(text);
  return reply;
}

Reply empty_reply(http::status status) { return Reply(status); }

}  // namespace zelto::server
