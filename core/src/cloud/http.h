#pragma once
// The HTTP transport of the online-service client: one libcurl exchange per call, total
// time-out, TLS always verified, redirects never followed, no connection kept afterwards.
// Thread contract: an HttpClient is immutable after construction; any number of threads may
// call it at once. Calls block, so callers run them on the blocking pool.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace zelto::cloud {

// A failure of the HTTP client before (or while) an answer arrived.
class TransportError : public std::runtime_error {
 public:
  enum class Kind {
    TimedOut,  // the total time-out ran out
    Connect,   // name look-up, TCP connection or secure channel failed
    Other,
  };
  TransportError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

struct HttpSettings {
  std::chrono::milliseconds total_timeout{60'000};
  // Test-only: a CA bundle used in place of the system's trust roots. Empty in the product.
  std::string ca_file;
};

// The outcome of a GET whose body is bounded.
struct BoundedAnswer {
  enum class Body {
    Read,       // status 2xx, the whole body is in `body`
    NotRead,    // the status is not 2xx; the body was not read
    TooBig,     // the stated length, or the body read so far, passed the bound
    Failed,     // the body could not be read to its end
  };
  long status = 0;
  Body outcome = Body::NotRead;
  std::string body;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
  // Set when the status arrived but the body could not be read to its end.
  std::optional<TransportError> body_error;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings);

  // POSTs `body` with content-type application/json and, when `bearer` is set, an
  // authorization header. Throws TransportError when no answer arrives, including a bearer
  // token that cannot be a header value (then nothing is sent).
  HttpAnswer post_json(const std::string& url, const std::string& body,
                       const std::optional<std::string>& bearer) const;

  // GETs `url` with no header of its own and returns the status without reading the body.
  // Throws TransportError when no answer arrives.
  long get_status(const std::string& url) const;

  // GETs `url` with no header of its own. The body is read only after a 2xx status whose
  // stated length (when one is stated) is at most `max_bytes`, and never past `max_bytes`.
  // Throws TransportError when no answer arrives.
  BoundedAnswer get_bounded(const std::string& url, std::size_t max_bytes) const;

  const HttpSettings& settings() const noexcept { return settings_; }

 private:
  HttpSettings settings_;
};

// The reason shown in "Couldn't reach Zelto: {reason}".
std::string describe_network_error(const TransportError& error);

// "{code} {reason phrase}", or "{code} <unknown status code>" for a code without one.
std::string status_text(long status);

}  // namespace zelto::cloud
