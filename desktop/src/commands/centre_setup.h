#pragma once
// The centre set-up commands: registering the centre and starting its network presence,
// changing its details, switching a personal computer to a centre, stopping the centre, and
// helping learners connect (fresh network information, the firewall rules, the join QR code).
// Thread contract: each body runs as its own command task. centre_setup, network_refresh and
// fix_firewall hold the Shell lock across their blocking network steps (run on the store's
// blocking pool), so every command that needs the App meanwhile waits.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/record.h"
#include "centre_info.h"
#include "mdns.h"
#include "shell.h"

namespace zelto::commands {

namespace asio = boost::asio;

// The interfaces, firewall and responder of this computer.
const mdns::Platform& system_centre_platform();

asio::awaitable<app::AppStatus> centre_setup(shell::Shell& shell, std::string name,
                                             std::string state, std::string phone);
asio::awaitable<app::AppStatus> centre_update(App& app, std::string name, std::string state,
                                              std::string phone);
asio::awaitable<app::AppStatus> switch_to_centre(App& app);
asio::awaitable<app::AppStatus> centre_stop(App& app);
asio::awaitable<std::optional<app::CentreInfo>> network_refresh(shell::Shell& shell);
// Fails with "starting" before the core is open.
asio::awaitable<bool> fix_firewall(shell::Shell& shell);
asio::awaitable<std::string> join_qr_svg(App& app);

// The same steps on the given system pieces (tests give scripted ones).
asio::awaitable<app::AppStatus> set_up_centre(shell::Shell& shell, const mdns::Platform& platform,
                                              std::string name, std::string state,
                                              std::string phone);
asio::awaitable<std::optional<app::CentreInfo>> refresh_network(shell::Shell& shell,
                                                                const mdns::Platform& platform);
asio::awaitable<bool> add_firewall_rules(shell::Shell& shell, const mdns::Platform& platform);

}  // namespace zelto::commands
