/*
 * Talks to a local server in two ways: whole HTTP requests through libcurl, and plain bytes over a
 * socket. HttpClient::send() reuses one curl handle, and its two callbacks fill the HttpReply
 * while the transfer runs; post_json() goes through it. A RawConnection is connected once built
 * and leaves the order of sending, half-closing and receiving to its caller, with raw_exchange()
 * as the ready-made sequence. A failed transfer or connect throws, while a receive that times out
 * returns nothing.
 */
#include "server/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace zelto::testing {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Curl may call this several times for one body. Returning anything but the full byte count would
// make it abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Called once per header line, the status line and the closing blank line included. Those are
// skipped for want of a header's colon, and a repeated name keeps its last value.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  std::string line(data, size * count);
  auto& reply = *static_cast<HttpReply*>(user);
  if (line.starts_with("HTTP/")) reply.headers.clear();  // a 100 Continue came first
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    // For " 5\\r\\n" both positions are 1, which leaves "5"; a value of blanks alone becomes
    // empty.
    reply.headers[name] = first == std::string::npos ? "" : value.substr(first, last - first + 1);
  }
  return size * count;
}

}  // namespace

struct HttpClient::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
};

HttpClient::HttpClient(std::uint16_t port) : port_(port), handle_(std::make_unique<Handle>()) {
  if (!handle_->curl) throw std::runtime_error("curl_easy_init");
}

// Defined here because destroying the unique_ptr needs the complete Handle, which the header only
// declares.
HttpClient::~HttpClient() = default;

HttpReply HttpClient::send(const std::string& method, const std::string& path,
                           const std::vector<std::string>& headers,
                           const std::optional<std::string>& body) {
  CURL* curl = handle_->curl.get();
  // Clears the options of the previous request but keeps its live connection for reuse.
  curl_easy_reset(curl);
  HttpReply reply;
  const auto url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::unique_ptr<curl_slist, ListDeleter> list;
  // Append returns the head of the same list, so the old pointer is released first; otherwise
  // reset() would free the list it is about to hold. Curl does not copy it, so it must last until
  // the transfer ends.
  for (const auto& h : headers) list.reset(curl_slist_append(list.release(), h.c_str()));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Otherwise curl would resolve "/../" and "/./" before sending the path.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
  if (method == "HEAD") {
    // Tells curl to expect no body; with only the method's name changed it would wait for one.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || body) {
    // Setting a body turns the request into a POST, so a GET with a body needs its method named as
    // well.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    // With the size given, a body may contain zero bytes. Curl reads it from the caller's string
    // without copying.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  const auto code = curl_easy_perform(curl);
  // Only a failed transfer throws; a 404 or 500 is returned as a reply like any other.
  if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &reply.new_connections);
  return reply;
}

HttpReply HttpClient::post_json(const std::string& path, const std::string& body,
                                std::vector<std::string> headers) {
  // "content-type:" is 13 characters long and is compared without regard to case, so no second
  // type is added.
  const bool typed = std::any_of(headers.begin(), headers.end(), [](const std::string& h) {
    return h.size() >= 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0;
  });
  if (!typed) headers.push_back("Content-Type: application/json");
  return send("POST", path, headers, body);
}

RawConnection::RawConnection(std::uint16_t port, const std::string& source, int receive_buffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (!fd_) throw std::runtime_error("socket");
  // A receive that gets nothing for 10 seconds fails instead of blocking the test.
  timeval limit{10, 0};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Set before connecting, so the window offered to the server stays that small.
  if (receive_buffer > 0 &&
      ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0)
    throw std::runtime_error("SO_RCVBUF");
  // The source port stays 0, so the kernel picks one and only the address is fixed.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
    throw std::runtime_error("bind " + source);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("connect");
}

void RawConnection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // Stops without an error, since a server may close before it has read everything and its reply
    // can still be read.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

void RawConnection::delay_acknowledgements() {
  const int off = 0;
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off);
}

// The server sees the end of the input while its reply can still arrive.
void RawConnection::finish_sending() { ::shutdown(fd_.get(), SHUT_WR); }

std::optional<std::string> RawConnection::receive_some() {
  char buffer[4096];
  const auto n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
  // A timeout gives nothing, while a close or a reset gives an empty string.
  if (n < 0 && errno != ECONNRESET) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
}

std::optional<std::string> RawConnection::receive_until_closed() {
  std::string received;
  char buffer[4096];
  while (true) {
    // The time limit applies to each receive and starts again with every chunk.
    const auto n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return received;
    if (n < 0) return std::nullopt;  // still open after the time limit
    received.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  RawConnection connection(port);
  connection.send(bytes);
  connection.finish_sending();
  // A connection still open at the time limit gives an empty string, as does a close without a
  // reply.
  return connection.receive_until_closed().value_or("");
}

}  // namespace zelto::testing
