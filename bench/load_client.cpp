/*
 * Plays many HTTP clients from one process and measures them. A phone's `call` builds the request
 * text, connects if the last connection is gone, then reads the head and exactly the announced
 * body, keeping socket and buffer for the next call. LoadThreads hands out executors in turn;
 * coroutines are spawned on them first, and `run` then drives each context on one thread, so tasks
 * sharing a context need no locks between them.
 */
#include "load_client.h"

#include <time.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <cmath>
#include <mutex>

namespace zelto::bench {
namespace {

using asio::ip::tcp;
using boost::system::error_code;

auto with(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// The value of header `name` (lower case) in a header block, or empty.
std::string_view header_value(std::string_view head, std::string_view name) {
  // The search starts at the first line break, so the status line is skipped, and a name matches
  // only at the start of a line with a colon right after it.
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string_view::npos) {
    at += 2;
    if (head.size() - at < name.size() + 1) break;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      const char c = head[at + i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == name[i];
    }
    if (!same || head[at + name.size()] != ':') continue;
    auto value = head.substr(at + name.size() + 1);
    value = value.substr(0, value.find("\r\n"));
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return value;
  }
  return {};
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

asio::ip::address_v4 phone_address(std::size_t n) {
  return asio::ip::address_v4({127, static_cast<unsigned char>(1 + n / 62'500),
                               static_cast<unsigned char>((n / 250) % 250),
                               static_cast<unsigned char>(n % 250 + 1)});
}

Phone::Phone(asio::any_io_executor executor, asio::ip::address_v4 source, std::uint16_t port)
    : socket_(executor), source_(source), port_(port) {}

asio::awaitable<void> Phone::connect() {
  error_code ignored;
  socket_.close(ignored);
  // Bytes left from the old connection would otherwise be read as the start of the next reply.
  buffer_.consume(buffer_.size());
  socket_.open(tcp::v4());
  socket_.set_option(tcp::no_delay(true));
  socket_.bind(tcp::endpoint(source_, 0));
  const tcp::endpoint server(asio::ip::address_v4::loopback(), port_);
  co_await socket_.async_connect(server, asio::use_awaitable);
  connected_ = true;
}

asio::awaitable<HttpResult> Phone::call(const HttpCall& request) {
  HttpResult result;
  const auto start = SteadyClock::now();
  out_.clear();
  out_ += request.method;
  out_ += ' ';
  out_ += request.target;
  out_ += " HTTP/1.1\r\nhost: 127.0.0.1\r\nuser-agent: Mozilla/5.0 (Linux; Android 13)\r\n";
  if (!request.token.empty()) out_ += "authorization: Bearer " + request.token + "\r\n";
  if (!request.body.empty() || request.method == "POST") {
    out_ += "content-type: application/json\r\ncontent-length: ";
    out_ += std::to_string(request.body.size());
    out_ += "\r\n";
  }
  out_ += "\r\n";
  out_ += request.body;

  error_code ec;
  if (!connected_) {
    try {
      co_await connect();
    } catch (const boost::system::system_error&) {
      co_return result;
    }
  }
  co_await asio::async_write(socket_, asio::buffer(out_), with(ec));
  if (ec) {
    connected_ = false;
    co_return result;
  }
  const std::size_t head_size = co_await asio::async_read_until(socket_, buffer_, "\r\n\r\n", with(ec));
  if (ec) {
    connected_ = false;
    co_return result;
  }
  const auto data = buffer_.data();
  const std::string_view head(static_cast<const char*>(data.data()), head_size);
  // The status follows the nine characters of "HTTP/1.1 "; if no number is there, it stays 0.
  std::from_chars(head.data() + std::min<std::size_t>(9, head.size()), head.data() + head.size(),
                  result.status);
  std::size_t length = 0;
  const auto length_text = header_value(head, "content-length");
  std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
  const bool closing = header_value(head, "connection") == "close";
  buffer_.consume(head_size);
  // Reading up to the blank line may already have brought in part of the body: with 100 bytes
  // announced and 30 buffered, only 70 are awaited.
  if (buffer_.size() < length) {
    co_await asio::async_read(socket_, buffer_, asio::transfer_exactly(length - buffer_.size()),
                              with(ec));
    if (ec) {
      connected_ = false;
      // The head has already set a status, so a reply cut off in its body is turned back into a
      // failed one.
      result.status = 0;
      co_return result;
    }
  }
  const auto body = buffer_.data();
  result.body.assign(static_cast<const char*>(body.data()), length);
  buffer_.consume(length);
  if (closing) connected_ = false;
  result.ms = ms_between(start, SteadyClock::now());
  co_return result;
}

LoadThreads::LoadThreads(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) contexts_.push_back(std::make_unique<asio::io_context>(1));
}

asio::any_io_executor LoadThreads::executor() {
  return contexts_[next_++ % contexts_.size()]->get_executor();
}

double LoadThreads::run() {
  std::mutex mutex;
  double cpu = 0;
  std::vector<std::thread> threads;
  for (auto& context : contexts_) {
    threads.emplace_back([&, io = context.get()] {
      io->run();
      const double used = thread_cpu_seconds();
      std::lock_guard lock(mutex);
      cpu += used;
    });
  }
  for (auto& t : threads) t.join();
  // A context that ran out of work stays stopped; without the restart a second `run` would return
  // at once.
  for (auto& context : contexts_) context->restart();
  return cpu;
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: the 50th percentile of 4 values gives rank 2, index 1, the lower of the middle
  // two. Rank 0, from p = 0, maps to the smallest value.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace zelto::bench
