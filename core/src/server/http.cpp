#include "server/http.h"

#include <unistd.h>

#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <memory>
#include <string>

#include "platform/tcp_acked.h"
#include "server/dispatch.h"
#include "util/async.h"

namespace zelto::server {
namespace {

using asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kChunk = 65'536;
// Bounds what the parser may buffer at once, chunked trailer fields included.
constexpr std::size_t kHeaderLimit = 8'192;
constexpr std::size_t kReadBufferLimit = 16'384;
constexpr std::size_t kChunkedStep = 4'096;
// What an idle connection reads when its next request starts: most requests whole.
constexpr std::size_t kFirstRead = 2'048;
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

// The origin-form of a request target: the path and query of an absolute-form target.
std::string_view origin_form(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() || !iequals(target.substr(0, scheme.size()), scheme))
      continue;
    const auto rest = target.substr(scheme.size());
    const auto path = rest.find_first_of("/?");
    if (path == std::string_view::npos) return "/";
    if (rest[path] == '?') return "/";  // the root; its query cannot be kept without a copy
    return rest.substr(path);
  }
  return target;
}

bool is_parse_error(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_version).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// The status line and fields as Beast's serializer writes them, with the fields every reply
// carries appended: written here because the serializer cost more than the rest of a small reply.
void write_head(std::string& text, http::response<http::empty_body>& head, bool keep_alive,
                bool bodiless_status, std::uint64_t body_size) {
  head.keep_alive(keep_alive);
  text.clear();
  text += head.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  text += std::to_string(head.result_int());
  text += ' ';
  text += head.reason();
  text += "\r\n";
  for (const auto& field : head) {
    text += field.name_string();
    text += ": ";
    text += field.value();
    text += "\r\n";
  }
  // No reply of the learner origin is ever read as another type than it declares.
  text += "x-content-type-options: nosniff\r\n";
  if (!bodiless_status) {
    text += "Content-Length: ";
    text += std::to_string(body_size);
    text += "\r\n";
  }
  text += "\r\n";
}

// One connection's reading and writing state; the scratch buffer is made on first need and
// given back after each exchange, so an idle connection holds little memory.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<ServerState> state, tcp::socket socket, tcp::endpoint peer,
             ConnectionTable::Slot slot)
      : state_(std::move(state)),
        socket_(std::move(socket)),
        peer_(std::move(peer)),
        slot_(std::move(slot)),
        buffer_(kReadBufferLimit),
        timer_(socket_.get_executor()) {}

  asio::awaitable<void> run();

 private:
  using Parser = http::request_parser<http::buffer_body>;
  enum class BodyRead { Done, TooLarge, Malformed, Busy, Failed };

  char* scratch() {
    if (!scratch_) scratch_ = std::make_unique<char[]>(kChunk);
    return scratch_.get();
  }

  // Closes the connection's reads and writes when `limit` passes before disarm() or arm().
  // Arming only moves the deadline: the timer is set again only when it would ring too late,
  // so a busy connection does not touch the timer queue on every request.
  void arm(std::chrono::milliseconds limit);
  void disarm() { deadline_ = Clock::time_point::max(); }
  void start_timer();
  void on_timer();
  // Whether the client took bytes of the reply being written since the last time asked: the
  // kernel wakes a writer only once much of its send buffer has gone, so a steady reader can
  // leave one write waiting longer than the request time.
  bool reply_taken_since_asked();

  // Answers one request; false when the connection must end afterwards.
  asio::awaitable<bool> exchange(Parser& parser);
  // Reads the rest of the body, into `sink` (at most kJsonBodyLimit bytes, counted in `lease`)
  // or thrown away.
  asio::awaitable<BodyRead> read_body(Parser& parser, std::string* sink, BodyBudget::Lease* lease);
  // The reply to a body that could not be read, then the end of the connection.
  asio::awaitable<void> refuse_body(BodyRead read, http::verb method, unsigned version);
  // A last reply before closing.
  asio::awaitable<void> refuse(http::status status, std::string text, http::verb method,
                               unsigned version);
  asio::awaitable<bool> write(Reply& reply, http::verb method, unsigned version, bool keep_alive);
  asio::awaitable<bool> write_file(const FileRange& range);
  // Writes `buffers` within the request time, which starts again whenever the client takes some
  // of it; false when the write failed or the client took nothing for that long, in which case
  // the connection is reset so its unsent bytes do not outlive it.
  template <class Buffers>
  asio::awaitable<bool> send(const Buffers& buffers);

  std::shared_ptr<ServerState> state_;
  tcp::socket socket_;
  tcp::endpoint peer_;
  ConnectionTable::Slot slot_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<char[]> scratch_;
  std::string head_;  // the last reply's head; its room serves the next
  using Clock = asio::steady_timer::clock_type;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool timer_waiting_ = false;
  std::uint64_t waits_ = 0;  // which wait of the timer is the pending one
  // Once set, stays until the next arm(): a step of a read or write that had already completed
  // when the timer rang was not waiting, so the cancel missed it; the steps after it see this.
  bool expired_ = false;
  bool writing_ = false;
  std::uint64_t taken_ = 0;  // bytes the client had acknowledged when last asked
};

void Connection::arm(std::chrono::milliseconds limit) {
  expired_ = false;
  deadline_ = Clock::now() + limit;
  if (!timer_waiting_ || timer_.expiry() > deadline_) start_timer();
}

void Connection::start_timer() {
  // Setting the expiry ends a pending wait, whose handler then finds itself outdated.
  timer_.expires_at(deadline_);
  timer_waiting_ = true;
  timer_.async_wait([weak = weak_from_this(), wait = ++waits_](const error_code& ec) {
    const auto self = weak.lock();
    if (!self || self->waits_ != wait) return;
    self->timer_waiting_ = false;
    if (!ec) self->on_timer();
  });
}

void Connection::on_timer() {
  if (deadline_ == Clock::time_point::max()) return;  // disarmed: rests until armed again
  const auto now = Clock::now();
  if (now < deadline_) {
    start_timer();
    return;
  }
  if (writing_ && reply_taken_since_asked()) {
    deadline_ = now + state_->limits.request_time;
    start_timer();
    return;
  }
  expired_ = true;
  error_code ignored;
  socket_.cancel(ignored);
  // A read step started after the cancel then finds the end of the stream at once; the late
  // request's 408 can still be written.
  if (!writing_) socket_.shutdown(tcp::socket::shutdown_receive, ignored);
}

bool Connection::reply_taken_since_asked() {
  const auto acked = platform::tcp_bytes_acked(socket_.native_handle());
  if (!acked || *acked <= taken_) return false;
  taken_ = *acked;
  return true;
}

asio::awaitable<void> Connection::run() {
  const auto& limits = state_->limits;
  while (true) {
    error_code ec;
    if (buffer_.size() == 0) {
      arm(limits.idle_time);
      // A read rather than a wait for readability: a wait re-registers the socket with the
      // reactor every time.
      const auto got = co_await socket_.async_read_some(buffer_.prepare(kFirstRead), with(ec));
      buffer_.commit(got);
      if (ec || expired_) break;  // idle too long, or gone
    }
    arm(limits.request_time);
    Parser parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);  // limits are the routes' own (read_body)
    co_await http::async_read_header(socket_, buffer_, parser, with(ec));
    if (ec || expired_) {
      // A malformed or late request gets an answer; a closed or broken connection does not.
      if (expired_) {
        co_await refuse(http::status::request_timeout, "Request took too long", http::verb::get,
                        11);
      } else if (is_parse_error(ec)) {
        co_await refuse(http::status::bad_request, "Malformed HTTP request", http::verb::get, 11);
      }
      break;
    }
    const bool again = co_await exchange(parser);
    scratch_.reset();
    if (buffer_.size() == 0) buffer_.shrink_to_fit();
    if (!again) break;
  }
  disarm();
  timer_.cancel();
  error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<bool> Connection::exchange(Parser& parser) {
  const auto& message = parser.get();
  const auto method = message.method();
  const unsigned version = message.version();
  if (version != 10 && version != 11) {
    co_await refuse(http::status::http_version_not_supported, "HTTP/1 only", method, 11);
    co_return false;
  }
  bool keep_alive = message.keep_alive();

  Request request(method, origin_form(message.target()), message, peer_);
  auto match = state_->router.match(method, request.path());
  request.params = std::move(match.params);

  std::optional<Reply> refused;
  BodyBudget::Lease lease = state_->bodies.lease(peer_.address().to_v4());
  if (match.route && match.route->body) {
    const auto type = message.find(http::field::content_type);
    const auto length = parser.content_length();
    if (type == message.end() || !is_json_content_type(type->value())) {
      refused = unsupported_media_type();
    } else if (length && *length > kJsonBodyLimit) {
      refused = body_too_large();
    } else if (length && !lease.grow(static_cast<std::size_t>(*length))) {
      refused = server_busy();
    }
    if (refused) {
      // The body stays unread, so the connection cannot carry another request.
      co_await write(*refused, method, version, false);
      co_return false;
    }
    std::string text;
    const auto read = co_await read_body(parser, &text, &lease);
    if (read != BodyRead::Done) {
      co_await refuse_body(read, method, version);
      co_return false;
    }
    refused = decode_body(*match.route, text, request);
  } else {
    const auto read = co_await read_body(parser, nullptr, nullptr);
    if (read != BodyRead::Done) {
      co_await refuse_body(read, method, version);
      co_return false;
    }
  }
  // The request has arrived: what follows is the server's time, not the client's.
  disarm();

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

asio::awaitable<void> Connection::refuse_body(BodyRead read, http::verb method, unsigned version) {
  if (expired_) {
    co_await refuse(http::status::request_timeout, "Request took too long", method, version);
  } else if (read == BodyRead::TooLarge) {
    auto too_large = body_too_large();
    co_await write(too_large, method, version, false);
  } else if (read == BodyRead::Busy) {
    auto busy = server_busy();
    co_await write(busy, method, version, false);
  } else if (read == BodyRead::Malformed) {
    co_await refuse(http::status::bad_request, "Malformed HTTP request", method, version);
  }
}

asio::awaitable<void> Connection::refuse(http::status status, std::string text, http::verb method,
                                         unsigned version) {
  auto reply = text_reply(status, std::move(text));
  co_await write(reply, method, version, false);
}

asio::awaitable<Connection::BodyRead> Connection::read_body(Parser& parser, std::string* sink,
                                                            BodyBudget::Lease* lease) {
  if (parser.is_done()) co_return BodyRead::Done;
  error_code ec;
  const auto expect = parser.get().find(http::field::expect);
  if (expect != parser.get().end() && iequals(expect->value(), "100-continue")) {
    co_await asio::async_write(socket_, asio::buffer(kContinue), with(ec));
    if (ec) co_return BodyRead::Failed;
  }
  if (sink && lease->held() > 0) sink->reserve(lease->held());
  while (!parser.is_done()) {
    // A body goes straight into its text; a body thrown away goes through the scratch buffer.
    std::size_t room = kChunk;
    char* into = nullptr;
    if (sink) {
      room = std::min(kChunk, kJsonBodyLimit + 1 - sink->size());
      if (const auto left = parser.content_length_remaining()) {
        room = static_cast<std::size_t>(
            std::min<std::uint64_t>(room, std::max<std::uint64_t>(*left, 1)));
      } else {
        room = std::min(room, kChunkedStep);
      }
      // A body of unknown length (chunked) takes from the budget in small steps as it grows.
      const std::size_t wanted = sink->size() + room;
      if (wanted > lease->held() && !lease->grow(wanted - lease->held())) co_return BodyRead::Busy;
      sink->resize(sink->size() + room);
      into = sink->data() + sink->size() - room;
    } else {
      into = scratch();
    }
    auto& body = parser.get().body();
    body.data = into;
    body.size = room;
    co_await http::async_read(socket_, buffer_, parser, with(ec));
    if (ec == http::error::need_buffer) ec = {};
    const std::size_t got = room - parser.get().body().size;
    if (sink) sink->resize(sink->size() - room + got);
    if (ec || expired_) co_return is_parse_error(ec) ? BodyRead::Malformed : BodyRead::Failed;
    if (sink && sink->size() > kJsonBodyLimit) co_return BodyRead::TooLarge;
  }
  co_return BodyRead::Done;
}

asio::awaitable<bool> Connection::write(Reply& reply, http::verb method, unsigned version,
                                        bool keep_alive) {
  http::response<http::empty_body> head;
  static_cast<http::fields&>(head.base()) = std::move(reply.headers);
  head.result(reply.status);
  head.version(version);
  const auto code = static_cast<unsigned>(reply.status);
  const bool bodiless_status = code < 200 || code == 204 || code == 304;
  const FileRange* file = std::get_if<FileRange>(&reply.body);
  std::string_view body;
  if (const auto* text = std::get_if<std::string>(&reply.body)) {
    body = *text;
  } else if (const auto* data = std::get_if<std::string_view>(&reply.body)) {
    body = *data;
  }
  write_head(head_, head, keep_alive, bodiless_status, reply.body_size());

  const bool header_only = method == http::verb::head || bodiless_status || file;
  if (header_only) body = {};
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body)};
  const bool sent = co_await send(buffers);
  if (!sent) co_return false;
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
    // Each chunk has the request time to go: a slow reader still gets a large file.
    const bool sent = co_await send(asio::buffer(chunk, static_cast<std::size_t>(got)));
    if (!sent) co_return false;
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  co_return true;
}

template <class Buffers>
asio::awaitable<bool> Connection::send(const Buffers& buffers) {
  arm(state_->limits.request_time);
  reply_taken_since_asked();  // the mark to count from
  writing_ = true;
  // In steps as asio's default, none begun once the time is up.
  auto until_expired = [this](const error_code& failed, std::size_t) -> std::size_t {
    return failed || expired_ ? 0 : kChunk;
  };
  error_code ec;
  const std::size_t written = co_await asio::async_write(socket_, buffers, until_expired, with(ec));
  writing_ = false;
  disarm();
  const bool whole = !ec && written == asio::buffer_size(buffers);
  if (!whole && expired_) {
    error_code ignored;
    socket_.set_option(tcp::socket::linger(true, 0), ignored);
  }
  co_return whole;
}

}  // namespace

asio::awaitable<void> serve_connection(std::shared_ptr<ServerState> state, tcp::socket socket,
                                       tcp::endpoint peer, ConnectionTable::Slot slot) {
  auto connection = std::make_shared<Connection>(std::move(state), std::move(socket),
                                                 std::move(peer), std::move(slot));
  co_await connection->run();
}

}  // namespace zelto::server
