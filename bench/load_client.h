#pragma once
// The load generator of the centre benchmark: simulated phones, each one keep-alive HTTP/1.1
// connection from an address of its own on 127.0.0.0/8, run on a set of threads with one
// io_context each (phones dealt out round-robin).
// Thread contract: a Phone is used by one task at a time; LoadThreads is driven from one thread.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zelto::bench {

namespace asio = boost::asio;

struct HttpCall {
  std::string method;
  std::string target;
  std::string body;   // sent as JSON when not empty
  std::string token;  // "authorization: Bearer {token}" when not empty
};

struct HttpResult {
  int status = 0;  // 0: the connection failed
  std::string body;
  double ms = 0;
};

// The source address of phone `n`: 127.{n / 250}.{n % 250 + 1}... beyond the server's 127.0.0.1.
asio::ip::address_v4 phone_address(std::size_t n);

class Phone {
 public:
  Phone(asio::any_io_executor executor, asio::ip::address_v4 source, std::uint16_t port);

  // Sends one request, connecting first when needed, and reads the whole reply.
  asio::awaitable<HttpResult> call(const HttpCall& request);

 private:
  asio::awaitable<void> connect();

  asio::ip::tcp::socket socket_;
  asio::ip::address_v4 source_;
  std::uint16_t port_;
  bool connected_ = false;
  asio::streambuf buffer_;
  std::string out_;
};

// Threads with one io_context each; tasks spawned before run() and run to their end.
class LoadThreads {
 public:
  explicit LoadThreads(unsigned threads);
  LoadThreads(const LoadThreads&) = delete;
  LoadThreads& operator=(const LoadThreads&) = delete;

  // The next thread's executor, round-robin.
  asio::any_io_executor executor();
  // Runs every context until its tasks end; returns the threads' CPU seconds in all.
  double run();

 private:
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::size_t next_ = 0;
};

using SteadyClock = std::chrono::steady_clock;

inline double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The p-th percentile (0..100) of `values`, which it sorts; 0 when empty.
double percentile(std::vector<double>& values, double p);

}  // namespace zelto::bench
