#pragma once
// Test clients for a server on 127.0.0.1: a libcurl client that keeps its connection between
// requests and sends paths exactly as given, and a raw exchange of bytes over one connection.
// Every wait is bounded.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace zelto::testing {

struct HttpReply {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  long new_connections = 0;  // connections opened for this request

  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // `headers` as "Name: value" lines; "Name:" removes one curl would add.
  HttpReply send(const std::string& method, const std::string& path,
                 const std::vector<std::string>& headers = {},
                 const std::optional<std::string>& body = std::nullopt);
  HttpReply get(const std::string& path, const std::vector<std::string>& headers = {}) {
    return send("GET", path, headers);
  }
  // A POST with "content-type: application/json" unless `headers` names another.
  HttpReply post_json(const std::string& path, const std::string& body,
                      std::vector<std::string> headers = {});

 private:
  struct Handle;
  std::uint16_t port_;
  std::unique_ptr<Handle> handle_;
};

// One raw connection to 127.0.0.1:port whose sending side stays open until told, from
// `source` (any 127.x.y.z), with a receive buffer of about `receive_buffer` bytes when not 0.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port, const std::string& source = "127.0.0.1",
                         int receive_buffer = 0);
  void send(const std::string& bytes);
  void finish_sending();
  // Acknowledges what arrives later, with the next bytes sent or after a delay, as a phone does;
  // holds until the next receive.
  void delay_acknowledgements();
  // What one read returns (empty once closed; nothing after 10 s without a byte).
  std::optional<std::string> receive_some();
  // Everything received until the server closes (a reset counts as closing); nothing when the
  // connection is still open after 10 s.
  std::optional<std::string> receive_until_closed();

 private:
  platform::UniqueFd fd_;
};

// Sends `bytes` on a fresh connection to 127.0.0.1:port, closes the sending side and returns
// everything the server sends until it closes.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

}  // namespace zelto::testing
