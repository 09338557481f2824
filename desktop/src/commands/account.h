#pragma once
// The account commands: personal and centre sign-in, creating a centre owner's account, the
// password-reset mail, renewing a rejected sign-in, signing out and starting the set-up over.
// Thread contract: each body runs as its own command task and takes no lock of its own; the
// check-ins it runs wait on the App's check-in lock.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "app/record.h"
#include "commands/check_in_report.h"
#include "sync/sync.h"

namespace zelto::commands {

namespace asio = boost::asio;

// Usernames, e-mail addresses are trimmed; passwords are sent as typed.
asio::awaitable<app::AppStatus> personal_sign_in(App& app, std::string username,
                                                 std::string password);
asio::awaitable<app::AppStatus> centre_sign_in(App& app, std::string username,
                                               std::string password);
// `input` goes to the service unchanged as its RegisterInput.
asio::awaitable<app::AppStatus> centre_create_account(App& app, nlohmann::json input);
asio::awaitable<void> forgot_password(App& app, std::string email);
asio::awaitable<sync::CheckInReport> reauth(App& app, std::string password);
asio::awaitable<app::AppStatus> sign_out(App& app);
asio::awaitable<app::AppStatus> start_over(App& app);

// Sends the waiting results first, when any wait; fails with "{n} result(s) have not been sent
// to Zelto yet, and sending failed: {message}" and then changes nothing.
asio::awaitable<void> send_waiting_results(App& app);

}  // namespace zelto::commands
