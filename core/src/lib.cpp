#include "lib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <system_error>

#include "db/repo.h"
#include "net.h"
#include "timekeeper.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace zelto::lib {
namespace {

constexpr int kProbeAttempts = 20;
constexpr std::uint16_t kHighestProbedPort = 65515;

// Probed as the server will bind it, address-reuse option included, so a port whose only
// holders are closed connections in TIME-WAIT counts as free.
bool port_is_free(std::uint16_t port) {
  try {
    server::listening_socket(boost::asio::ip::address_v4::any(), port);
    return true;
  } catch (const Error&) {
    return false;
  }
}

void create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Error(ec.message());
}

[[noreturn]] void throw_errno() {
  throw Error(std::error_code(errno, std::system_category()).message());
}

// The store holds PIN hashes, names and results: only this user may read the folder or the
// store's files. The store file is made before SQLite opens it, whose journal files then take
// its mode; an older folder and files are tightened.
void make_private(const std::filesystem::path& dir, const std::filesystem::path& store) {
  if (::chmod(dir.c_str(), 0700) != 0) throw_errno();
  platform::UniqueFd file(::open(store.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file || ::fchmod(file.get(), 0600) != 0) throw_errno();
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const auto journal = store.string() + suffix;
    if (::chmod(journal.c_str(), 0600) != 0 && errno != ENOENT) throw_errno();
  }
}

// The stored token, or nothing when it is not Base64, does not open with the data key, or is
// not text. The setting is left as it is either way.
std::optional<std::string> restore_token(const crypto::Keys& keys,
                                         const std::optional<std::string>& sealed_text) {
  if (!sealed_text) return std::nullopt;
  try {
    auto opened = crypto::open(keys.data_key(), crypto::base64_decode(*sealed_text));
    if (!opened) return std::nullopt;
    std::string token(opened->begin(), opened->end());
    sodium_memzero(opened->data(), opened->size());
    if (!util::is_valid_utf8(token)) return std::nullopt;
    return token;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::uint16_t choose_port(std::uint16_t preferred) {
  if (preferred > kHighestProbedPort) return preferred;
  for (int k = 0; k < kProbeAttempts; ++k) {
    auto port = static_cast<std::uint16_t>(preferred + k);
    if (port_is_free(port)) return port;
  }
  return preferred;
}

boost::asio::awaitable<Booted> open(std::filesystem::path data_dir, std::string version,
                                    std::uint16_t preferred_port, Environment env) {
  with_context("create data dir", [&] { create_dirs(data_dir); });

  auto path = (data_dir / "zelto.db").string();
  if (!util::is_valid_utf8(path)) throw Error("db path");
  with_context("make the data folder private", [&] { make_private(data_dir, path); });
  auto store = db::open_store(path, env.blocking);

  auto keys = with_context("open the keychain", [&] {
    return crypto::load_or_create_keys(env.credentials, env.random);
  });
  auto machine_id = crypto::machine_id(keys, env.host);

  // Pictures are optional: without the folder, questions show their online addresses.
  std::error_code ignored;
  std::filesystem::create_directories(data_dir / "pictures", ignored);

  auto port = choose_port(preferred_port);
  auto app =
      std::make_shared<App>(std::move(store), std::move(machine_id), std::move(data_dir),
                            std::move(version), std::move(keys), port, env.clock, env.random);

  auto sealed_token = co_await repo::get_setting(app->db, "cloudToken");
  app->cloud_token = restore_token(app->keys, sealed_token);

  auto network = co_await util::blocking(
      env.blocking, [&] { return net::network_info(port, env.centre_network.interfaces); });
  {
    std::lock_guard lock(app->network_mutex);
    app->network = std::move(network);
  }

  if (env.start_tasks) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::co_spawn(executor, server::serve(app, port, env.connection_executors),
                          boost::asio::detached);
    boost::asio::co_spawn(executor, timekeeper::run(app), boost::asio::detached);
    boost::asio::co_spawn(executor,
                          util::give_back_memory_every(util::kGiveBackPeriod, env.blocking),
                          boost::asio::detached);
  }

  Booted booted;
  booted.address = fmt::format("0.0.0.0:{}", port);
  booted.app = std::move(app);

  // Exactly "centre": the set-up flag plays no part, so an unfinished set-up still advertises.
  auto mode = co_await repo::get_setting(booted.app->db, "mode");
  if (mode == "centre") {
    co_await util::blocking(env.blocking, [&] { mdns::advertise(booted, env.centre_network); });
  }
  co_return booted;
}

}  // namespace zelto::lib
