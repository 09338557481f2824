/*
 * Serves scripted bytes to test clients from one background thread. The constructor binds and
 * listens before it starts the thread; run() accepts one connection at a time, and serve() reads a
 * request, records it, sends the current reply and returns so that the socket is closed. The
 * reply, its flags and the recorded requests are shared with the test thread under one mutex. A
 * stalled connection occupies the only thread, so later connections wait until it ends.
 */
#include "cloud/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace zelto::testing {
namespace {

// Port 0 lets the kernel choose a free port, which getsockname then reads back into port. The
// caller owns the returned descriptor and must close it.
int bind_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// True also when the peer has hung up or the socket is in error, since poll reports those as
// events; the following recv tells them apart. False means the time ran out or poll failed.
bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

std::string lower(std::string s) {
  // Taking unsigned char matters: tolower is undefined for negative values, which bytes above 127
  // would be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer() {
  listener_ = bind_loopback(port_);
  ::listen(listener_, 16);
  raw_ = response(200, R"({"data":{"ok":true}})");
  // Started last, because the thread reads the listener and the default reply straight away.
  thread_ = std::thread([this] { run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  {
    // The flag is atomic, yet it is set under the mutex so that a stalled serve() cannot check it,
    // miss the notification and then sleep on.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  // Joined before the listener is closed, as the thread still polls that descriptor.
  thread_.join();
  ::close(listener_);
}

void ScriptedHttpServer::reply(std::string raw, bool stall) {
  std::lock_guard lock(mutex_);
  raw_ = std::move(raw);
  stall_ = stall;
  greet_ = false;
}

void ScriptedHttpServer::greet(std::string raw) {
  std::lock_guard lock(mutex_);
  raw_ = std::move(raw);
  stall_ = false;
  greet_ = true;
}

std::string ScriptedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ScriptedHttpServer::Seen> ScriptedHttpServer::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Each extra header must end with its own line break, because the blank line that ends the headers
// follows directly.
std::string ScriptedHttpServer::response(int status, const std::string& body,
                                         const std::string& content_type,
                                         const std::string& extra_headers) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\ncontent-type: " + content_type +
         "\r\ncontent-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n" +
         extra_headers + "\r\n" + body;
}

void ScriptedHttpServer::run() {
  while (!stopping_) {
    // Waking every 20 ms bounds how long the destructor waits for an idle server.
    if (!wait_readable(listener_, 20)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

void ScriptedHttpServer::serve(int fd) {
  using namespace std::chrono;
  {
    std::unique_lock lock(mutex_);
    if (greet_) {
      // Copied so that the lock is not held during the send.
      const std::string raw = raw_;
      lock.unlock();
      ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
      return;
    }
  }
  const auto deadline = steady_clock::now() + seconds(5);
  std::string in;
  std::size_t header_end = std::string::npos;
  std::size_t wanted = 0;
  char buf[4096];
  while (steady_clock::now() < deadline) {
    // The 4 is the length of the blank-line separator. With headers ending at offset 100 and a
    // content length of 20, reading stops at 124 bytes.
    if (header_end != std::string::npos && in.size() >= header_end + 4 + wanted) break;
    if (!wait_readable(fd, 50)) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    // Searches the whole buffer each time, since the separator may be split between two reads.
    if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
      const auto pos = lower(in.substr(0, header_end)).find("content-length:");
      // Skips the 15 characters of the header name and colon; stoul passes over leading spaces and
      // stops at the line's end.
      if (pos != std::string::npos) wanted = std::stoul(in.substr(pos + 15));
    }
  }
  if (header_end == std::string::npos) return;

  Seen seen;
  std::size_t line_end = in.find("\r\n");
  const std::string request_line = in.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.find(' ', sp1 + 1);
  seen.method = request_line.substr(0, sp1);
  seen.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t at = line_end + 2;
  while (at < header_end) {
    const auto end = in.find("\r\n", at);
    const std::string line = in.substr(at, end - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) seen.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    at = end + 2;
  }
  seen.body = in.substr(header_end + 4);

  std::string raw;
  bool stall = false;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a client that has its answer will find its request in
    // seen().
    seen_.push_back(std::move(seen));
    raw = raw_;
    stall = stall_;
  }
  std::size_t sent = 0;
  while (sent < raw.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a signal that would end the process.
    const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (stall) {
    std::unique_lock lock(mutex_);
    // Waiting releases the mutex, so reply() and seen() still work during a stall.
    stopped_.wait_for(lock, seconds(30), [this] { return stopping_.load(); });
  }
}

std::uint16_t closed_port() {
  std::uint16_t port = 0;
  ::close(bind_loopback(port));
  return port;
}

}  // namespace zelto::testing
