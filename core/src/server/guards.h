#pragma once
// The guards every learner request passes: the centre guard, the bearer rule, the signed-in
// learner and the learner's own session; and the centre's name for the learner replies.
// Thread contract: callable from any task; they read the store on every request (short reads by
// key on the calling thread) and touch the live sign-ins only through state::find_sign_in.
// Failures are thrown as ApiError.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <optional>
#include <string>

#include "app/record.h"
#include "server/learner_auth.h"

namespace zelto::server {

namespace asio = boost::asio;
namespace http = boost::beast::http;

// Passes when `mode` is exactly "centre" and `setupDone` exactly "1"; else 503 "NOT_A_CENTRE".
asio::awaitable<void> require_centre(App& app);

// The token of the first "authorization" value "Bearer {token}" (visible ASCII and TAB only),
// trimmed of spaces and tabs; may be empty. Nothing otherwise.
std::optional<std::string> bearer_token(const http::fields& headers);

// Centre guard, bearer rule, live sign-in (its lastSeen refreshed), seat row and statistics.
asio::awaitable<LearnerAuth> require_learner(App& app, const http::fields& headers);

// require_learner, then the session must exist (404) and belong to the learner's seat (403).
asio::awaitable<LearnerAuth> load_own_session(App& app, const http::fields& headers,
                                               std::string session_id);

// The stored centre record's name; "" when there is none or it cannot be read. Never fails.
asio::awaitable<std::string> centre_name(App& app);

}  // namespace zelto::server
