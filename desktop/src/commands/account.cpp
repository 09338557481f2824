/*
 * Carries out the account commands: signing in, registering, asking for a password reset, signing
 * out and starting over. Requests to the service go through with_cloud as a callable that takes a
 * client, and a successful login or registration stores its token before the mode changes. Most
 * commands return the app status, read after their changes are done.
 */
#include "commands/account.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <utility>

#include "cloud/ops.h"
#include "cloud/records.h"
#include "commands/online.h"
#include "db/repo.h"
#include "util/error.h"
#include "util/text.h"

namespace zelto::commands {

namespace {

// The callable owns both strings, so they stay valid for as long as with_cloud keeps it. An
// exception from the login leaves before the token is stored.
asio::awaitable<void> log_in(App& app, std::string username, std::string password) {
  auto send = [username = std::move(username), password = std::move(password)](
                  const cloud::CloudClient& c) { return cloud::login(c, username, password); };
  const auto auth = co_await with_cloud(app, std::move(send));
  co_await app::store_cloud_token(app, auth.token, auth.student);
}

// True when the set-up is complete (a centre registered here, a personal account signed in)
// or no mode is chosen yet.
asio::awaitable<bool> nothing_to_start_over(App& app) {
  // Only an unfinished set-up gives false: a centre whose setupDone is not "1", or personal mode
  // without a signed-in account.
  const auto mode = co_await repo::get_setting(app.db, "mode");
  if (mode == "centre") {
    const auto setup_done = co_await repo::get_setting(app.db, "setupDone");
    co_return setup_done == "1";
  }
  if (mode == "personal") co_return app::is_signed_in(app);
  co_return true;
}

}  // namespace

asio::awaitable<app::AppStatus> personal_sign_in(App& app, std::string username,
                                                 std::string password) {
  // The user name is trimmed but the password is passed on as typed, since spaces may belong to
  // it. The mode is written after the login, so a failed attempt does not switch it.
  co_await log_in(app, util::trim(username), std::move(password));
  co_await repo::set_setting(app.db, "mode", "personal");
  co_return co_await app::status(app);
}

asio::awaitable<app::AppStatus> centre_sign_in(App& app, std::string username,
                                               std::string password) {
  co_await log_in(app, util::trim(username), std::move(password));
  co_return co_await app::enter_centre_mode(app);
}

asio::awaitable<app::AppStatus> centre_create_account(App& app, nlohmann::json input) {
  auto send = [input = std::move(input)](const cloud::CloudClient& c) {
    return cloud::register_account(c, input);
  };
  const auto auth = co_await with_cloud(app, std::move(send));
  co_await app::store_cloud_token(app, auth.token, auth.student);
  co_return co_await app::enter_centre_mode(app);
}

asio::awaitable<void> forgot_password(App& app, std::string email) {
  // Whatever the service says of the address, only a failure is reported.
  auto send = [email = util::trim(email)](const cloud::CloudClient& c) {
    cloud::request_password_reset(c, email);
  };
  co_await with_cloud(app, std::move(send));
}

asio::awaitable<sync::CheckInReport> reauth(App& app, std::string password) {
  // The user name comes from the saved profile, so the caller supplies only a password. Without a
  // profile the command stops before any request is made.
  const auto me = co_await repo::get_json_setting<cloud::Me>(app.db, "me");
  if (!me) throw Error("Sign in first.");
  co_await log_in(app, me->username, std::move(password));
  co_return co_await sync::check_in(app);
}

asio::awaitable<app::AppStatus> sign_out(App& app) {
  co_await app::forget_account(app);
  co_return co_await app::status(app);
}

// Returns at once when nothing is waiting. Otherwise a failed check-in becomes an Error with the
// number of results counted before the attempt and the cause, which also stops the caller.
asio::awaitable<void> send_waiting_results(App& app) {
  const auto waiting = co_await repo::count_unsent_results(app.db);
  if (waiting < 1) co_return;
  std::exception_ptr failure;
  try {
    co_await sync::check_in(app);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    throw Error(fmt::format("{} result(s) have not been sent to Zelto yet, and sending failed: {}",
                            waiting, message_alone(failure)));
  }
}

asio::awaitable<app::AppStatus> start_over(App& app) {
  const bool nothing_to_do = co_await nothing_to_start_over(app);
  if (!nothing_to_do) {
    // Sending must come before forgetting the account: if it throws, forget_account is not reached
    // and the user can try again while still signed in.
    co_await send_waiting_results(app);
    co_await app::forget_account(app);
  }
  co_return co_await app::status(app);
}

}  // namespace zelto::commands
