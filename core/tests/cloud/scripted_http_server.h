#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (port 0) that answers every request with scripted raw
// bytes, optionally stalling afterwards, and remembers what it was sent. One thread; every
// wait is bounded so a broken test cannot hang the run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelto::testing {

class ScriptedHttpServer {
 public:
  struct Seen {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };

  ScriptedHttpServer();
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  // Every later request gets `raw`; with `stall` the connection then stays open, silent,
  // until the server stops.
  void reply(std::string raw, bool stall = false);
  void reply_json(int status, const std::string& body) { reply(response(status, body)); }
  // Every later connection gets `raw` at once, before anything is read from it.
  void greet(std::string raw);

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/graphql") const;
  std::vector<Seen> seen() const;

  static std::string response(int status, const std::string& body,
                              const std::string& content_type = "application/json",
                              const std::string& extra_headers = "");

 private:
  void run();
  void serve(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::string raw_;
  bool stall_ = false;
  bool greet_ = false;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
std::uint16_t closed_port();

}  // namespace zelto::testing
