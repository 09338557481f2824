#pragma once
// Opening the core: the data folder, the store, the keys, the machine identity and the server
// port, giving the shared App; then the learner server and the timekeeper as detached tasks,
// and on a centre computer its network presence. Runs once per program run, inside the task
// runtime.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/record.h"
#include "crypto.h"
#include "mdns.h"
#include "platform/credential_store.h"
#include "server/mod.h"
#include "util/async.h"
#include "util/clock.h"
#include "util/random.h"

namespace zelto::lib {

// What the opening takes from its surroundings; tests swap each piece.
struct Environment {
  util::BlockingExecutor blocking;
  platform::CredentialStore& credentials;
  const util::Clock& clock = util::system_clock();
  util::RandomSource& random = util::os_random();
  crypto::HostSources host = {};
  // Interfaces, firewall and mDNS responder of the centre's network start.
  mdns::Platform centre_network = {};
  // Where the learner server runs each connection; empty: on its listener's worker.
  server::ExecutorSource connection_executors = {};
  // The learner server and the timekeeper; off in tests that drive the core themselves.
  bool start_tasks = true;
};

struct Booted {
  // The learner server's address as the shell reports it: "0.0.0.0:{port}".
  std::string address;
  std::shared_ptr<App> app;
  // Filled by the centre's network start once its service is registered; never null.
  std::unique_ptr<mdns::AdvertisementSlot> advertisement =
      std::make_unique<mdns::AdvertisementSlot>();
};

// Also starts the timekeeper on the calling task's executor; it holds the App from then on.
boost::asio::awaitable<Booted> open(std::filesystem::path data_dir, std::string version,
                                    std::uint16_t preferred_port, Environment env);

// The first of preferred .. preferred+19 that binds and listens on 0.0.0.0; the preferred port
// when none does, or unprobed when it is above 65515.
std::uint16_t choose_port(std::uint16_t preferred);

}  // namespace zelto::lib
