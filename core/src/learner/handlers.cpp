/*
 * Serves sign-in and sign-out. Sign-in names the client's computer from its User-Agent and
 * address, passes that and the body to sign_in_seat, and then either throws the refusal as an
 * ApiError or replies with token, seat and centre name.
 */
#include "learner/handlers.h"

#include <boost/beast/http/field.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/guards.h"
#include "util/json.h"

namespace zelto::learner {

namespace {

std::optional<std::string_view> user_agent(const server::http::fields& headers) {
  auto found = headers.find(server::http::field::user_agent);
  if (found == headers.end()) return std::nullopt;
  // Borrows from the headers, so the view must not outlive them.
  return std::string_view(found->value().data(), found->value().size());
}

}  // namespace

asio::awaitable<server::Reply> sign_in(App& app, server::Request& request) {
  auto address = request.peer.address().to_string();
  // Built before the next statement moves the address away.
  auto machine = machine_text(device_label(user_agent(request.headers)), address);
  auto outcome = co_await sign_in_seat(app, std::move(machine), std::move(address),
                                       request.body_as<SignInReq>());
  if (auto* refusal = std::get_if<SignInError>(&outcome)) {
    throw server::sign_in_error_response(*refusal);
  }
  // A refusal has been thrown by now, so the variant holds SignedIn.
  auto& done = std::get<SignedIn>(outcome);
  auto centre = co_await server::centre_name(app);
  SignInReply reply{std::move(done.token), std::move(done.seat), std::move(centre)};
  co_return server::json_text_reply(json::to_text(reply));
}

asio::awaitable<server::Reply> sign_out(App& app, server::Request& request) {
  // A missing bearer is passed on too, and the reply stays the same.
  co_await sign_out_token(app, request.bearer);
  const nlohmann::json ok = {{"ok", true}};
  co_return server::json_reply(ok);
}

}  // namespace zelto::learner

namespace zelto::server {

ApiError sign_in_error_response(const learner::SignInError& error) {
  return ApiError(learner::sign_in_error_status(error.code), learner::sign_in_error_json(error));
}

}  // namespace zelto::server
