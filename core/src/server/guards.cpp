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

// A failed store read as the guard's error: 503 while the store's refusal passes (a client takes
// a 500 as final), else 500 "ERROR" with the store's text.
ApiError read_failed(const std::exception_ptr& failure) {
  return step_error(failure, kNotRead, &internal_error);
}

template <class T>
asio::awaitable<T> guarded(asio::awaitable<T> read) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(read);
  } catch (...) {
    failure = std::current_exception();
  }
  throw read_failed(failure);
}

bool header_byte_ok(unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

void check_centre(const repo::CentreSettings& settings) {
  if (settings.mode != "centre" || settings.setup_done != "1") throw not_a_centre();
}

}  // namespace

asio::awaitable<void> require_centre(App& app) {
  check_centre(co_await guarded(repo::centre_settings(app.db)));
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
  auto token = bearer_token(headers);
  auto seat_id = token ? state::seat_of_sign_in(app.live, *token) : std::nullopt;
  if (!seat_id) {
    // Nothing of a seat to read: the centre check alone comes first.
    co_await require_centre(app);
    if (!token) throw signed_out();
    throw sign_in_ended();
  }
  // The centre, the seat, its practice and its open exam in one snapshot. Its failure is turned
  // here rather than through guarded(): one coroutine frame fewer on every guarded request.
  std::shared_ptr<const repo::LearnerFacts> facts;
  try {
    facts = co_await repo::learner_facts(app.db, std::move(*seat_id), std::string(kLearnSurface));
  } catch (...) {
    throw read_failed(std::current_exception());
  }
  check_centre(facts->centre);
  auto sign_in = state::find_sign_in(app.live, *token);
  if (!sign_in) throw sign_in_ended();
  // A seat given to another learner ends its old owner's sign-in.
  const auto& row = facts->seat;
  if (!row || row->id != sign_in->seat_id || row->username.value_or("") != sign_in->username)
    throw sign_in_ended();

  LearnerAuth auth;
  auth.token = std::move(*token);
  auth.sign_in = std::move(*sign_in);
  auth.facts = std::move(facts);
  co_return auth;
}

asio::awaitable<LearnerAuth> load_own_session(App& app, const http::fields& headers,
                                               std::string session_id) {
  auto auth = co_await require_learner(app, headers);
  const auto row = co_await guarded(repo::session_seat(app.db, std::move(session_id)));
  if (!row) throw api_error(404, "NOT_FOUND", "Exam not found.");
  if (!row->seat_id || row->seat_id->empty() || *row->seat_id != auth.seat().id)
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
