#include "server/guards.h"

#include <exception>

#include "cloud/records.h"
#include "db/repo.h"
#include "server/errors.h"

namespace zelto::server {
namespace {

ApiError not_a_centre() {
  return api_error(503, "NOT_A_CENTRE", "This computer is not running a CBT centre.");
}
ApiError signed_out() { return api_error(401, "SIGNED_OUT", "Sign in again."); }
ApiError sign_in_ended() {
  return api_error(401, "SIGNED_OUT", "Your sign-in has ended. Sign in again.");
}

// A store read whose failure becomes 500 "ERROR" with the store's text.
template <class T>
asio::awaitable<T> guarded(asio::awaitable<T> read) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(read);
  } catch (...) {
    failure = std::current_exception();
  }
  throw internal_error(failure);
}

bool header_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

}  // namespace

asio::awaitable<void> require_centre(App& app) {
  const auto mode = co_await guarded(repo::get_setting(app.db, "mode"));
  if (mode != "centre") throw not_a_centre();
  const auto setup = co_await guarded(repo::get_setting(app.db, "setupDone"));
  if (setup != "1") throw not_a_centre();
}

std::optional<std::string> bearer_token(const http::fields& headers) {
  const auto found = headers.find(http::field::authorization);
  if (found == headers.end()) return std::nullopt;
  const std::string_view value = found->value();
  for (unsigned char c : value) {
    if (!header_byte_ok(c)) return std::nullopt;
  }
  constexpr std::string_view kScheme = "Bearer ";
  // The header parser drops trailing spaces, so "Bearer " and spaces only arrives as "Bearer":
  // an empty token.
  if (value == kScheme.substr(0, 6)) return std::string();
  if (value.size() <= 6 || !value.starts_with(kScheme)) return std::nullopt;
  auto token = value.substr(kScheme.size());
  const auto first = token.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const auto last = token.find_last_not_of(" \t");
  return std::string(token.substr(first, last - first + 1));
}

asio::awaitable<LearnerAuth> require_learner(App& app, const http::fields& headers) {
  co_await require_centre(app);
  auto token = bearer_token(headers);
  if (!token) throw signed_out();
  auto sign_in = state::find_sign_in(app.live, *token);
  if (!sign_in) throw sign_in_ended();
  const auto row = co_await guarded(repo::get_seat(app.db, sign_in->seat_id));
  // A seat given to another learner ends its old owner's sign-in.
  if (!row || row->username.value_or("") != sign_in->username) throw sign_in_ended();
  // This seat's entry of the statistics of all seats, read for this seat alone.
  const auto practice = co_await guarded(repo::seat_practice(app.db, row->id));

  LearnerAuth auth;
  auth.token = std::move(*token);
  auth.view = learner::seat_view(*row, practice ? &*practice : nullptr);
  auth.seat = *row;
  auth.sign_in = std::move(*sign_in);
  co_return auth;
}

asio::awaitable<LearnerAuth> load_own_session(App& app, const http::fields& headers,
                                               std::string session_id) {
  auto auth = co_await require_learner(app, headers);
  const auto row = co_await guarded(repo::get_session(app.db, std::move(session_id)));
  if (!row) throw api_error(404, "NOT_FOUND", "Exam not found.");
  if (!row->seat_id || row->seat_id->empty() || *row->seat_id != auth.seat.id)
    throw api_error(403, "NOT_YOURS", "That exam is not yours.");
  co_return auth;
}

asio::awaitable<std::string> centre_name(App& app) {
  try {
    auto stored = co_await repo::get_json_setting<cloud::CentreStored>(app.db, "centre");
    co_return stored ? stored->name : std::string();
  } catch (const std::exception&) {
    co_return std::string();
  }
}

}  // namespace zelto::server
