#pragma once
// From a matched request to its reply: the body rules of the HTTP layer (415, 400, 422, 413 as
// plain text, before any guard), the route's guard, the handler, and the one catch that turns a
// failure into its reply; the 405 answer, the picture folder and the web app fallback.
// Thread contract: stateless functions; the App and Router are shared read-only.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string_view>

#include "app/record.h"
#include "server/reply.h"
#include "server/request.h"
#include "server/router.h"

namespace zelto::server {

namespace asio = boost::asio;

// The largest JSON request body read.
inline constexpr std::size_t kJsonBodyLimit = 2'097'152;

// "application/json", or any type whose essence ends in "+json" (case-insensitive, parameters
// ignored).
bool is_json_content_type(std::string_view value);

// The plain-text refusals of the body rules.
Reply unsupported_media_type();
Reply body_too_large();
// 503 while the bytes of bodies being read by every connection are at their bound.
Reply server_busy();

// Decodes the route's body from `text` into the request; a refusal (400, 422) when it is not
// JSON or not the route's record.
std::optional<Reply> decode_body(const Route& route, std::string_view text, Request& request);

// Guard, then handler; any failure becomes its reply.
asio::awaitable<Reply> run_route(App& app, const Route& route, Request& request);

// The reply to a request that matched no route of its method.
asio::awaitable<Reply> run_unrouted(App& app, const Router::Match& match, Request& request);

}  // namespace zelto::server
