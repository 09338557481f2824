#include "server/http.h"

#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>
#include <string>

#include "server/dispatch.h"
#include "util/async.h"

namespace zelto::server {
namespace {

using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kChunk = 65'536;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

auto with(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One connection's reading and writing state; the scratch buffer is made on first need.
class Connection {
 public:
  Connection(std::shared_ptr<const ServerState> state, tcp::socket socket, tcp::endpoint peer)
      : state_(std::move(state)), socket_(std::move(socket)), peer_(std::move(peer)) {}

  asio::awaitable<void> run();

 private:
  using Parser = http::request_parser<http::buffer_body>;
  enum class BodyRead { Done, TooLarge, Failed };

  char* scratch() {
    if (!scratch_) scratch_ = std::make_unique<char[]>(kChunk);
    return scratch_.get();
  }

  // Answers one request; false when the connection must end afterwards.
  asio::awaitable<bool> exchange(Parser& parser);
  // Reads the rest of the body, into `sink` (at most kJsonBodyLimit bytes) or thrown away.
  asio::awaitable<BodyRead> read_body(Parser& parser, std::string* sink);
  asio::awaitable<bool> write(Reply& reply, http::verb method, unsigned version, bool keep_alive);
  asio::awaitable<bool> write_file(const FileRange& range);

  std::shared_ptr<const ServerState> state_;
  tcp::socket socket_;
  tcp::endpoint peer_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<char[]> scratch_;
};

asio::awaitable<void> Connection::run() {
  while (true) {
    Parser parser;
    parser.body_limit(boost::none);  // limits are the routes' own (read_body)
    error_code ec;
    co_await http::async_read_header(socket_, buffer_, parser, with(ec));
    if (ec) {
      // A malformed request gets an answer; a closed or broken connection does not.
      if (ec.category() == http::make_error_code(http::error::bad_version).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        auto refused = text_reply(http::status::bad_request, "Malformed HTTP request");
        co_await write(refused, http::verb::get, 11, false);
      }
      break;
    }
    if (!co_await exchange(parser)) break;
  }
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<bool> Connection::exchange(Parser& parser) {
  const auto& message = parser.get();
  const auto method = message.method();
  const unsigned version = message.version();
  if (version != 10 && version != 11) {
    auto refused = text_reply(http::status::http_version_not_supported, "HTTP/1 only");
    co_await write(refused, method, 11, false);
    co_return false;
  }
  bool keep_alive = message.keep_alive();

  Request request(method, message.target(), message, peer_);
  auto match = state_->router.match(method, request.path());
  request.params = std::move(match.params);

  std::optional<Reply> refused;
  if (match.route && match.route->body) {
    const auto type = message.find(http::field::content_type);
    const auto length = parser.content_length();
    if (type == message.end() || !is_json_content_type(type->value())) {
      refused = unsupported_media_type();
    } else if (length && *length > kJsonBodyLimit) {
      refused = body_too_large();
    }
    if (refused) {
      // The body stays unread, so the connection cannot carry another request.
      co_await write(*refused, method, version, false);
      co_return false;
    }
    std::string text;
    const auto read = co_await read_body(parser, &text);
    if (read == BodyRead::Failed) co_return false;
    if (read == BodyRead::TooLarge) {
      auto too_large = body_too_large();
      co_await write(too_large, method, version, false);
      co_return false;
    }
    refused = decode_body(*match.route, text, request);
  } else if (co_await read_body(parser, nullptr) == BodyRead::Failed) {
    co_return false;
  }

  Reply reply;
  if (refused) {
    reply = std::move(*refused);
  } else if (match.route) {
    reply = co_await run_route(*state_->app, *match.route, request);
  } else {
    reply = co_await run_unrouted(*state_->app, match, request);
  }
  co_return co_await write(reply, method, version, keep_alive) && keep_alive;
}

asio::awaitable<Connection::BodyRead> Connection::read_body(Parser& parser, std::string* sink) {
  if (parser.is_done()) co_return BodyRead::Done;
  error_code ec;
  const auto expect = parser.get().find(http::field::expect);
  if (expect != parser.get().end() && iequals(expect->value(), "100-continue")) {
    co_await asio::async_write(socket_, asio::buffer(kContinue), with(ec));
    if (ec) co_return BodyRead::Failed;
  }
  char* chunk = scratch();
  while (!parser.is_done()) {
    auto& body = parser.get().body();
    body.data = chunk;
    body.size = kChunk;
    co_await http::async_read(socket_, buffer_, parser, with(ec));
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return BodyRead::Failed;
    const std::size_t got = kChunk - parser.get().body().size;
    if (sink) {
      if (sink->size() + got > kJsonBodyLimit) co_return BodyRead::TooLarge;
      sink->append(chunk, got);
    }
  }
  co_return BodyRead::Done;
}

asio::awaitable<bool> Connection::write(Reply& reply, http::verb method, unsigned version,
                                        bool keep_alive) {
  using Body = http::span_body<const char>;
  http::response<Body> response;
  static_cast<http::fields&>(response.base()) = std::move(reply.headers);
  response.result(reply.status);
  response.version(version);
  response.keep_alive(keep_alive);

  const auto code = static_cast<unsigned>(reply.status);
  const bool bodiless_status = code < 200 || code == 204 || code == 304;
  if (!bodiless_status) response.content_length(reply.body_size());
  const FileRange* file = std::get_if<FileRange>(&reply.body);
  if (const auto* text = std::get_if<std::string>(&reply.body)) {
    response.body() = {text->data(), text->size()};
  } else if (const auto* data = std::get_if<std::string_view>(&reply.body)) {
    response.body() = {data->data(), data->size()};
  }

  error_code ec;
  http::response_serializer<Body> serializer(response);
  const bool header_only = method == http::verb::head || bodiless_status || file;
  if (header_only) {
    co_await http::async_write_header(socket_, serializer, with(ec));
  } else {
    co_await http::async_write(socket_, serializer, with(ec));
  }
  if (ec) co_return false;
  if (file && method != http::verb::head && !bodiless_status) co_return co_await write_file(*file);
  co_return true;
}

asio::awaitable<bool> Connection::write_file(const FileRange& range) {
  char* chunk = scratch();
  std::uint64_t offset = range.offset;
  std::uint64_t left = range.length;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    auto read = [file = range.file, chunk, want, offset] {
      return ::pread(file->get(), chunk, want, static_cast<off_t>(offset));
    };
    const auto got = co_await util::blocking(state_->app->db.blocking, std::move(read));
    // A file that shrank since its length was sent cannot complete the reply.
    if (got <= 0) co_return false;
    error_code ec;
    co_await asio::async_write(socket_, asio::buffer(chunk, static_cast<std::size_t>(got)),
                               with(ec));
    if (ec) co_return false;
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> serve_connection(std::shared_ptr<const ServerState> state, tcp::socket socket,
                                       tcp::endpoint peer) {
  Connection connection(std::move(state), std::move(socket), std::move(peer));
  co_await connection.run();
}

}  // namespace zelto::server
