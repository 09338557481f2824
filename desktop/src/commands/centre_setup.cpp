/*
 * Registers or changes the account's centre with the online service, keeps a local copy in the
 * setting `centre`, and refreshes what learners need to reach this computer. The service is asked
 * first and the copy is written from its answer, so a refused change leaves the store as it was.
 * Slow system work runs on the store's blocking pool, and the network steps hold the Shell lock
 * meanwhile. The App's network and firewall records have their own mutexes, held only for a short
 * read or write.
 */
#include "commands/centre_setup.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <utility>

#include "cloud/device.h"
#include "cloud/ops.h"
#include "cloud/records.h"
#include "commands/account.h"
#include "commands/online.h"
#include "commands/qr_svg.h"
#include "db/repo.h"
#include "lib.h"
#include "net.h"
#include "usage.h"
#include "util/async.h"
#include "util/log.h"
#include "util/text.h"

namespace zelto::commands {

namespace {

struct CentreDetails {
  std::string name;
  std::string state;
  std::string phone;
};

// Trimming comes before both the comparison and the sending, so " Hill " matches a stored "Hill"
// and causes no update.
CentreDetails trimmed(const std::string& name, const std::string& state, const std::string& phone) {
  return {util::trim(name), util::trim(state), util::trim(phone)};
}

// The account's centre with these details: created, updated, or as it is when it matches.
cloud::CentreDto centre_with(const cloud::CloudClient& client, const CentreDetails& details) {
  // Running the set-up again is harmless to the account's centre: matching details send no change,
  // while a difference in one field sends all three.
  auto existing = cloud::get_centre(client);
  if (!existing) return cloud::create_centre(client, details.name, details.state, details.phone);
  if (existing->name == details.name && existing->state == details.state &&
      existing->phone == details.phone) {
    return std::move(*existing);
  }
  return cloud::update_centre(client, details.name, details.state, details.phone);
}

asio::awaitable<void> store_centre(App& app, const cloud::CentreDto& centre) {
  co_await repo::set_json_setting(app.db, "centre", cloud::centre_stored_from_dto(centre));
}

// The service is told, but a refusal or silence never stops the command.
template <class F>
asio::awaitable<void> tell_service(App& app, F operation, std::string_view warning) {
  // Anything thrown is kept as a pointer, since message_alone reads the text from that, and the
  // caller carries on as after a success.
  std::exception_ptr failure;
  try {
    co_await with_cloud(app, std::move(operation));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) log::warn(log::target::kApp, "{}: {}", warning, message_alone(failure));
}

// Only the usage event may fail quietly; an error from reading the device name or writing the
// activity note goes on to the caller.
asio::awaitable<void> note_set_up(App& app, const std::string& centre_name) {
  try {
    co_await usage::log_event(app.db, std::string(usage::kCentreActivated), std::nullopt,
                              std::nullopt, app.clock);
  } catch (const std::exception& e) {
    log::warn(log::target::kApp, "usage event {}: {}", usage::kCentreActivated, e.what());
  }
  auto name_of_computer = [] { return cloud::device_name(); };
  const auto computer = co_await util::blocking(app.db.blocking, std::move(name_of_computer));
  co_await repo::note_activity(app.db, fmt::format("{} set up on {}.", centre_name, computer),
                               app.clock);
}

}  // namespace

const mdns::Platform& system_centre_platform() {
  // Built on first use and kept until the program ends, so the references handed to waiting
  // commands stay valid.
  static const mdns::Platform platform;
  return platform;
}

asio::awaitable<app::AppStatus> centre_setup(shell::Shell& shell, std::string name,
                                             std::string state, std::string phone) {
  return set_up_centre(shell, system_centre_platform(), std::move(name), std::move(state),
                       std::move(phone));
}

asio::awaitable<app::AppStatus> set_up_centre(shell::Shell& shell, const mdns::Platform& platform,
                                              std::string name, std::string state,
                                              std::string phone) {
  const auto handle = co_await shell::booted_app(shell);
  App& app = *handle;
  // The capture owns trimmed copies, so the closure does not point back into the parameters.
  auto register_centre = [details = trimmed(name, state, phone)](const cloud::CloudClient& c) {
    return centre_with(c, details);
  };
  const auto centre = co_await with_cloud(app, std::move(register_centre));
  co_await store_centre(app, centre);
  // Marked done only after the service has answered and the centre is stored; a failure before
  // this leaves the mark unset.
  co_await repo::set_setting(app.db, "setupDone", "1");
  co_await note_set_up(app, centre.name);
  // Built before the advertisement: the front-end asks again for the fresh network state.
  auto status = co_await app::status(app);

  {
    auto guard = co_await shell.lock.lock();
    // The earlier steps ran without the lock, so the booted state is checked again here. If it is
    // gone, the set-up still succeeds, without an advertisement.
    if (shell.booted) {
      auto advertise = [&shell, &platform] { mdns::advertise(*shell.booted, platform); };
      co_await util::blocking(app.db.blocking, std::move(advertise));
    }
  }
  co_return status;
}

asio::awaitable<app::AppStatus> centre_update(App& app, std::string name, std::string state,
                                              std::string phone) {
  // Always sends an update, without first looking up the centre or creating one as the set-up
  // does.
  auto update = [details = trimmed(name, state, phone)](const cloud::CloudClient& c) {
    return cloud::update_centre(c, details.name, details.state, details.phone);
  };
  const auto centre = co_await with_cloud(app, std::move(update));
  co_await store_centre(app, centre);
  co_return co_await app::status(app);
}

asio::awaitable<app::AppStatus> switch_to_centre(App& app) {
  if (!app::is_signed_in(app)) throw Error("Sign in first.");
  const auto mode = co_await repo::get_setting(app.db, "mode");
  // A missing mode does not equal "personal", so it skips the stop. The service is told before the
  // mode changes, and its failure does not hold up the switch.
  if (mode == "personal") {
    auto stop = [device = app.machine_id](const cloud::CloudClient& c) {
      cloud::personal_stop(c, device);
    };
    co_await tell_service(app, std::move(stop), "personal stop before switching");
  }
  co_return co_await app::enter_centre_mode(app);
}

asio::awaitable<app::AppStatus> centre_stop(App& app) {
  // The order matters: unsent results go first, and a failure there ends the command. The service
  // is then told while the account is still known here, and only afterwards is it forgotten.
  co_await send_waiting_results(app);
  auto stop = [device = app.machine_id](const cloud::CloudClient& c) {
    cloud::centre_stop(c, device);
  };
  co_await tell_service(app, std::move(stop), "centre stop on server");
  co_await app::forget_account(app);
  co_return co_await app::status(app);
}

asio::awaitable<std::optional<app::CentreInfo>> network_refresh(shell::Shell& shell) {
  return refresh_network(shell, system_centre_platform());
}

asio::awaitable<std::optional<app::CentreInfo>> refresh_network(shell::Shell& shell,
                                                                const mdns::Platform& platform) {
  const auto handle = co_await shell::booted_app(shell);
  App& app = *handle;
  {
    auto guard = co_await shell.lock.lock();
    if (shell.booted) {
      auto scan = [&app, &platform] { return net::network_info(app.port, platform.interfaces); };
      auto network = co_await util::blocking(app.db.blocking, std::move(scan));
      // Taken only after the scan has finished: a std::mutex must not be held across a co_await,
      // which may resume on another thread.
      std::lock_guard lock(app.network_mutex);
      app.network = std::move(network);
    }
  }
  co_return co_await app::centre_info(app);
}

asio::awaitable<bool> fix_firewall(shell::Shell& shell) {
  return add_firewall_rules(shell, system_centre_platform());
}

asio::awaitable<bool> add_firewall_rules(shell::Shell& shell, const mdns::Platform& platform) {
  // Held to the end, because `app` below is a plain reference into the booted state with no handle
  // of its own.
  auto guard = co_await shell.lock.lock();
  if (!shell.booted) throw Error("starting");
  App& app = *shell.booted->app;
  auto add = [&app, &platform] { return net::add_firewall_rules(app.port, platform.firewall); };
  auto result = co_await util::blocking(app.db.blocking, std::move(add));
  // Read before the result is moved into the App.
  const bool ok = result.ok;
  {
    std::lock_guard lock(app.firewall_mutex);
    app.firewall = std::move(result);
  }
  co_return ok;
}

asio::awaitable<std::string> join_qr_svg(App& app) {
  std::string address;
  {
    // The address is copied under the mutex and drawn after its release. With no network
    // information yet, qr_svg gets an empty address.
    std::lock_guard lock(app.network_mutex);
    if (app.network) address = app.network->url;
  }
  co_return qr_svg(address);
}

}  // namespace zelto::commands
