#pragma once
// Error replies of the learner API: ApiError with its helpers, and the one place that turns any
// failure of a handler or guard into its reply.
// Thread contract: plain values and pure functions, safe from any thread.

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/reply.h"

namespace zelto::server {

// A learner API error: a status and a JSON body, thrown by guards and handlers. Bodies built by
// api_error have exactly "code" then "error"; the sign-in adds members of its own.
class ApiError : public std::exception {
 public:
  ApiError(std::uint16_t status, nlohmann::ordered_json body,
           std::optional<int> retry_after_sec = std::nullopt);

  std::uint16_t status() const noexcept { return status_; }
  // Seconds for the "retry-after" header, when the client should send the request again.
  std::optional<int> retry_after_sec() const noexcept { return retry_after_sec_; }
  const nlohmann::ordered_json& body() const noexcept { return body_; }
  // The "error" member, or empty when the body has none.
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::uint16_t status_;
  nlohmann::ordered_json body_;
  std::optional<int> retry_after_sec_;
  std::string message_;
};

ApiError api_error(std::uint16_t status, std::string_view code, std::string message);

// 500 "ERROR" / 400 "BAD_REQUEST" with the failure's own text (its outermost link only).
ApiError internal_error(const std::exception_ptr& failure);
ApiError bad_request(const std::exception_ptr& failure);

// 503 "STORE_UNAVAILABLE" with "retry-after": the store failed, not the request; the same request
// may well succeed in a moment. `message` is the learner's.
ApiError store_unavailable(std::string message);

// What a learner is told when a read of the store, not the request, failed.
inline constexpr std::string_view kNotRead =
    "The centre computer can't read its records right now. Try again in a moment.";

// A failed engine step as its error: a store failure that passes as store_unavailable(`not_saved`),
// any other failure as `otherwise` (bad_request or internal_error) gives it.
ApiError step_error(const std::exception_ptr& failure, std::string_view not_saved,
                    ApiError (*otherwise)(const std::exception_ptr&));

// The outermost message of a failure: a zelto::Error's first link, else what().
std::string failure_text(const std::exception_ptr& failure);

// The reply of an ApiError: its status, "content-type: application/json", compact body.
Reply error_reply(const ApiError& error);
// Any failure as its reply: an ApiError (also one wrapped inside a zelto::Error) as itself,
// anything else as internal_error.
Reply reply_for(const std::exception_ptr& failure);

}  // namespace zelto::server
