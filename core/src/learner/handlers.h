#pragma once
// The learner API's sign-in routes: POST "/api/sign-in" (after the centre guard) and
// POST "/api/sign-out" (after the bearer rule), and the ApiError of a refused sign-in.
// Thread contract: handlers run on any server task; see learner.h for the steps they call.

#include <boost/asio/awaitable.hpp>

#include "app/record.h"
#include "learner/learner.h"
#include "server/errors.h"
#include "server/reply.h"
#include "server/request.h"

namespace zelto::learner {

// Body SignInReq; 200 SignInReply, or the refusal's ApiError.
asio::awaitable<server::Reply> sign_in(App& app, server::Request& request);
// Always 200 {"ok":true}.
asio::awaitable<server::Reply> sign_out(App& app, server::Request& request);

}  // namespace zelto::learner

namespace zelto::server {

// The refusal's status from its code and its body with "error" beside "message".
ApiError sign_in_error_response(const learner::SignInError& error);

}  // namespace zelto::server
