/*
 * Turns failures into the HTTP replies a learner's client gets. The builders make an ApiError from
 * a status, a code and a text, or from a captured exception, and reply_for is the last stop, where
 * whatever was thrown becomes a status, headers and a JSON body. Failures travel as
 * std::exception_ptr and are rethrown locally to find out their type.
 */
#include "server/errors.h"

#include "db/write_health.h"
#include "util/error.h"
#include "util/json.h"

namespace zelto::server {

ApiError::ApiError(std::uint16_t status, nlohmann::ordered_json body,
                   std::optional<int> retry_after_sec)
    : status_(status), body_(std::move(body)), retry_after_sec_(retry_after_sec) {
  // Copied out once so that what() can return a pointer that lives as long as the error. An
  // "error" member that is not a string leaves the message empty.
  auto found = body_.find("error");
  if (found != body_.end() && found->is_string()) message_ = found->get<std::string>();
}

ApiError api_error(std::uint16_t status, std::string_view code, std::string message) {
  nlohmann::ordered_json body;
  body["code"] = code;
  body["error"] = std::move(message);
  return ApiError(status, std::move(body));
}

std::string failure_text(const std::exception_ptr& failure) {
  // The pointer must not be null, since rethrowing a null one is undefined. Handlers are tried in
  // order, so Error must stay above std::exception to give outer() a chance.
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    return e.outer();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

ApiError internal_error(const std::exception_ptr& failure) {
  return api_error(500, "ERROR", failure_text(failure));
}

ApiError bad_request(const std::exception_ptr& failure) {
  return api_error(400, "BAD_REQUEST", failure_text(failure));
}

ApiError store_unavailable(std::string message) {
  // Long enough for a checkpoint or a freed disk, short enough that a phone does not sit idle.
  constexpr int kRetryAfterSec = 2;
  auto error = api_error(503, "STORE_UNAVAILABLE", std::move(message));
  // ApiError has no setter for the wait, so the error is built again from its own status and body,
  // and error_reply then sends "retry-after: 2".
  return ApiError(error.status(), error.body(), kRetryAfterSec);
}

ApiError step_error(const std::exception_ptr& failure, std::string_view not_saved,
                    ApiError (*otherwise)(const std::exception_ptr&)) {
  // Asked first, so a store failure's own text never reaches the learner through `otherwise`.
  if (db::is_store_failure(failure)) return store_unavailable(std::string(not_saved));
  return otherwise(failure);
}

Reply error_reply(const ApiError& error) {
  Reply reply(static_cast<http::status>(error.status()));
  if (auto after = error.retry_after_sec()) reply.set(http::field::retry_after, std::to_string(*after));
  reply.set(http::field::content_type, "application/json");
  reply.body = json::dump(error.body());
  return reply;
}

Reply reply_for(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    return error_reply(e);
  } catch (const Error& e) {
    if (const auto* inner = e.cause_as<ApiError>()) return error_reply(*inner);
    return error_reply(internal_error(failure));
  } catch (...) {
    return error_reply(internal_error(failure));
  }
}

}  // namespace zelto::server
