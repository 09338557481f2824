#pragma once
// The online-service client: GraphQL over HTTPS, one request per operation, no retries.
// Thread contract: a CloudClient is made for one operation and not shared; graphql_request and
// probe block for up to their total time-out, so tasks run them on the blocking pool
// (util::blocking).
// Lifetime: nothing is kept between requests; each request opens and closes its connection.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/http.h"
#include "util/error.h"
#include "util/json.h"

namespace zelto::cloud {

struct CloudClient {
  std::string endpoint;
  std::optional<std::string> token;
  HttpClient http;       // 60 s in total
  HttpClient http_long;  // 240 s in total
};

// Test-only knobs: shorter time-outs and a CA bundle. The product uses the defaults.
struct ClientTuning {
  std::chrono::milliseconds normal_timeout{60'000};
  std::chrono::milliseconds long_timeout{240'000};
  std::string ca_file;
};

CloudClient new_client(std::string endpoint, std::optional<std::string> token, const ClientTuning& tuning = {});

// An error answer of the online service. what() is the message alone.
class CloudError : public std::runtime_error {
 public:
  CloudError(std::string code, std::string message, nlohmann::json extra);
  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const nlohmann::json& extra() const noexcept { return extra_; }
  // `CloudError { code: "...", message: "...", extra: ... }`, for logs written while debugging.
  std::string debug_string() const;

 private:
  std::string code_;
  std::string message_;
  nlohmann::json extra_;
};

// Sends one operation and returns the value of the answer's single root field (or the whole
// data object when it has several members). Throws zelto::Error with "Couldn't reach Zelto:
// ...", "Zelto answered badly (...): ..." or "Zelto sent no data (...)", or CloudError.
nlohmann::json graphql_value(const CloudClient& client, std::string_view query,
                             const nlohmann::json& variables, bool long_client);

// The taken value decoded as T; a failed decode is "Zelto sent an unexpected answer: ...".
template <class T>
T graphql_request(const CloudClient& client, std::string_view query, const nlohmann::json& variables,
                  bool long_client);

// The online probe: whether any HTTP answer (whatever its status) comes back to a plain GET of
// `endpoint`, sent without any header of its own, within `timeout`. The body is not read.
// Never throws: every problem is false.
bool probe(const std::string& endpoint, std::chrono::milliseconds timeout = std::chrono::seconds(6),
           const std::string& ca_file = {});

template <class T>
T graphql_request(const CloudClient& client, std::string_view query, const nlohmann::json& variables,
                  bool long_client) {
  const nlohmann::json value = graphql_value(client, query, variables, long_client);
  try {
    return json::from_value<T>(value);
  } catch (const json::DecodeError& e) {
    throw Error(std::string("Zelto sent an unexpected answer: ") + e.what());
  }
}

}  // namespace zelto::cloud
