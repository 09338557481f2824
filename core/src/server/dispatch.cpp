/*
 * Takes a request from its body text to its reply. Decoding stores the route's record in the
 * request, the guard adds the bearer token or the learner, and the handler reads them from there,
 * so the guard must finish before the handler starts. Failures of guard and handler meet in one
 * catch, while body refusals come back as ordinary replies.
 */
#include "server/dispatch.h"

#include <exception>

#include "server/assets.h"
#include "server/errors.h"
#include "server/guards.h"
#include "server/static_files.h"
#include "util/text.h"

namespace zelto::server {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The Bearer guard only extracts the token, so a request without one still reaches its handler.
// Learner and OwnSession throw when the sign-in does not hold, so their handlers can rely on
// request.learner.
asio::awaitable<void> run_guard(App& app, const Route& route, Request& request) {
  switch (route.guard) {
    case Guard::None:
      break;
    case Guard::Centre:
      co_await require_centre(app);
      break;
    case Guard::Bearer:
      request.bearer = bearer_token(request.headers);
      break;
    case Guard::Learner:
      request.learner = co_await require_learner(app, request.headers);
      break;
    case Guard::OwnSession:
      request.learner = co_await load_own_session(app, request.headers, request.param("id"));
      break;
  }
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  // "Application/Problem+JSON; charset=utf-8" is cut at the semicolon, trimmed and lowered to
  // "application/problem+json", which passes; "foo+json" fails for want of a slash.
  const auto essence = lower_ascii(trim_spaces(value.substr(0, value.find(';'))));
  return essence == "application/json" || (essence.size() > 5 && essence.ends_with("+json") &&
                                           essence.find('/') != std::string::npos);
}

Reply unsupported_media_type() {
  return text_reply(http::status::unsupported_media_type,
                    "Expected request with `Content-Type: application/json`");
}

Reply body_too_large() {
  return text_reply(http::status::payload_too_large,
                    "Failed to buffer the request body: length limit exceeded");
}

Reply server_busy() {
  return text_reply(http::status::service_unavailable, "Too many requests at once. Try again.");
}

std::optional<Reply> decode_body(const Route& route, std::string_view text, Request& request) {
  // Checks the syntax of the whole text without throwing, so broken or empty JSON gets 400 here
  // and later refusals concern only its shape.
  if (!nlohmann::json::accept(text)) {
    return text_reply(http::status::bad_request, "Failed to parse the request body as JSON");
  }
  // Request records are objects only, though the record reader also takes their array form.
  const auto first = text.find_first_not_of(" \t\r\n");
  // Valid JSON such as [] or null passes the syntax check and is refused here with 422.
  if (first == std::string_view::npos || text[first] != '{') {
    return text_reply(http::status::unprocessable_entity,
                      "Failed to deserialize the JSON body into the target type: invalid type: "
                      "expected an object");
  }
  try {
    request.body = route.body(text);
  } catch (const json::DecodeError& e) {
    return text_reply(
        http::status::unprocessable_entity,
        std::string("Failed to deserialize the JSON body into the target type: ") + e.what());
  }
  return std::nullopt;
}

asio::awaitable<Reply> run_route(App& app, const Route& route, Request& request) {
  std::exception_ptr failure;
  try {
    co_await run_guard(app, route, request);
    co_return co_await route.handler(app, request);
  } catch (...) {
    // The exception is kept alive past the catch, and reply_for rethrows it to find its type.
    failure = std::current_exception();
  }
  co_return reply_for(failure);
}

asio::awaitable<Reply> run_unrouted(App& app, const Router::Match& match, Request& request) {
  const auto path = request.path();
  // Tested before match.allow, so a picture path goes to the picture folder even when a route
  // knows it under another method.
  if (is_picture_path(path)) {
    auto reply = co_await serve_picture(app, request);
    // A pack's file named as a page or an SVG must not run script on the learners' origin.
    reply.headers.set("content-security-policy", "sandbox");
    co_return reply;
  }
  if (match.allow) {
    Reply reply(http::status::method_not_allowed);
    reply.set(http::field::allow, *match.allow);
    co_return reply;
  }
  // Passes the target with its query, which serve_asset cuts off itself.
  co_return assets::serve_asset(request.target);
}

}  // namespace zelto::server
