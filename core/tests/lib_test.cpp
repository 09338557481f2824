/*
 * Opens the core on a temporary home folder and checks what it leaves behind, then checks how a
 * listening port is picked. The OpenTest fixture keeps the data folder, credentials and network
 * platform between calls of open_core(), so a second call in one test acts as a restart on the
 * same files. Tests adjust those members or the stored settings before the call, because the
 * Environment is built afresh from them each time. The ChoosePort tests need no core: they occupy
 * real TCP ports and compare the answer of choose_port().
 */
#include "lib.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "db/repo.h"
#include "db/store_fixture.h"
#include "net/fake_network.h"
#include "platform/unique_fd.h"
#include "test_clock.h"

namespace zelto::lib {
namespace {

using testing::TempDir;

// Holds a TCP port on 0.0.0.0 the way another program would.
struct HeldPort {
  platform::UniqueFd fd;
  std::uint16_t port = 0;
};

// Port 0 lets the kernel pick a free port, which getsockname reads back into the result. Gives
// nothing when bind or listen fails, for instance because the port is in use. The port stays taken
// for as long as the returned HeldPort lives.
std::optional<HeldPort> hold_port(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  if (::listen(fd.get(), 16) != 0) return {};
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return HeldPort{std::move(fd), ntohs(address.sin_port)};
}

class OpenTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the folder must outlive the runtime, whose tasks may
  // still use files in it.
  TempDir home;
  platform::FileCredentialStore credentials{home.path() / "config"};
  testing::RunningClock clock;
  // Declared after what its tasks use, so that its threads stop before those go: a timekeeper
  // sweep still running at the end of a test read a clock already destroyed.
  util::Runtime runtime;
  // Neither this folder nor its parent "data" is made here, so the first opening has to create
  // both.
  std::filesystem::path data = home.path() / "data" / "com.kestrova.zelto.desktop";

  // Finds no interface and has no responder. A test that needs either replaces that part before
  // calling open_core().
  mdns::Platform platform = testing::offline_platform();
  bool start_tasks = false;

  // choose_port() returns the default port without probing it, so tests can expect 65516 in an
  // address even when another program holds it.
  Booted open_core(std::uint16_t port = 65516) {
    Environment env{runtime.blocking(), credentials, clock};
    env.centre_network = platform;
    env.start_tasks = start_tasks;
    return runtime.run_sync(lib::open(data, "0.3.0", port, env));
  }

  // Success gives "opened" rather than an empty text, so a test that expected a failure prints
  // something readable.
  std::string open_error() {
    try {
      open_core();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "opened";
  }
};

TEST_F(OpenTest, FirstRunCreatesEverythingAndReopensWithTheSameIdentity) {
  auto booted = open_core();
  auto& app = *booted.app;
  EXPECT_EQ(booted.address, "0.0.0.0:65516");
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "zelto.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "pictures"));
  EXPECT_EQ(app.pictures_dir, data / "pictures");
  EXPECT_EQ(app.version, "0.3.0");
  EXPECT_EQ(app.machine_id.size(), 32u);
  EXPECT_FALSE(app.cloud_token.has_value());
  EXPECT_TRUE(credentials.read(crypto::kCredentialService, crypto::kDeviceKeyEntry));
  EXPECT_TRUE(credentials.read(crypto::kCredentialService, crypto::kDataKeyEntry));
  auto version = runtime.run_sync(db::read(app.db, [](db::Connection& c) {
    auto stmt = c.prepare("PRAGMA user_version");
    stmt.step();
    return stmt.int64(0);
  }));
  // SQLite gives a new file user_version 0, so the 8 must have been written during the opening.
  EXPECT_EQ(version, 8);

  // Copied, because `app` refers into `booted`, which the next line empties. With the first core
  // let go, the same id can only come from what was stored.
  auto first_id = app.machine_id;
  booted = {};
  EXPECT_EQ(open_core().app->machine_id, first_id);
}

// The store holds PIN hashes, names and results: no other local user may read it.
TEST_F(OpenTest, DataFolderAndStoreAreForThisUserOnly) {
  // The mask drops the file type and keeps the set-id and sticky bits, so comparing with 0700
  // rules those out too.
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  // Kept open during the checks: SQLite normally removes the -wal and -shm files when the last
  // connection closes.
  auto booted = open_core();
  EXPECT_EQ(mode(data), 0700u);
  for (const char* name : {"zelto.db", "zelto.db-wal", "zelto.db-shm"}) {
    EXPECT_EQ(mode(data / name), 0600u) << name;
  }

  // A folder and store left open by an older version are tightened at start.
  booted = {};
  for (const char* name : {"", "zelto.db", "zelto.db-wal", "zelto.db-shm"}) {
    const auto path = data / name;
    // The -wal and -shm files may be gone after the close, so only what exists is loosened.
    if (std::filesystem::exists(path)) ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << name;
  }
  booted = open_core();
  EXPECT_EQ(mode(data), 0700u);
  for (const char* name : {"zelto.db", "zelto.db-wal", "zelto.db-shm"}) {
    EXPECT_EQ(mode(data / name), 0600u) << name;
  }
}

TEST_F(OpenTest, StoredTokenIsRestoredOnlyWhenItOpens) {
  // This first core stays open through all the cases; its data key seals the tokens and its
  // database takes each new setting.
  auto app = open_core().app;
  auto seal_text = [&](const crypto::Key& key, std::string_view token) {
    auto blob =
        crypto::seal(key, {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
    return crypto::base64_encode(blob);
  };
  // A well-formed key of 32 bytes that is not the data key, so its blob decodes from base64 but
  // does not open.
  auto foreign = crypto::Key::from_bytes(std::vector<std::uint8_t>(32, 7));
  // Each bad case fails at a later step than the one before: decoding base64, opening the blob,
  // and accepting the text, since the bytes ff fe are not valid UTF-8.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {seal_text(app->keys.data_key(), "tok-123"), "tok-123"},
      {"not base64 at all!", std::nullopt},
      {seal_text(*foreign, "tok-123"), std::nullopt},
      {seal_text(app->keys.data_key(), "\xff\xfe"), std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    runtime.run_sync(repo::set_setting(app->db, "cloudToken", stored));
    auto reopened = open_core().app;
    EXPECT_EQ(reopened->cloud_token, expected) << stored;
    // The setting is left as it was, whatever it held.
    EXPECT_EQ(runtime.run_sync(repo::get_setting(reopened->db, "cloudToken")), stored);
  }
}

TEST_F(OpenTest, KeyOfTheWrongLengthStopsTheOpening) {
  // One byte short and one byte long of the 32 a key needs. Both are stored as valid base64, so
  // the length alone is at fault.
  for (std::size_t length : {31u, 33u}) {
    std::vector<std::uint8_t> bytes(length, 1);
    credentials.write(crypto::kCredentialService, crypto::kDataKeyEntry,
                      crypto::base64_encode(bytes));
    EXPECT_EQ(open_error(), "open the keychain: stored key has the wrong length") << length;
  }
}

TEST_F(OpenTest, DataFolderThatCannotBeMadeIsReported) {
  // A plain file in the parent's place stops the folder from being made whoever runs the test,
  // which permissions would not do for root.
  std::ofstream(home.path() / "data") << "a file where the folder should be";
  // Searching from position 0 and expecting 0 is a prefix test; the rest of the message is left
  // open.
  EXPECT_EQ(open_error().rfind("create data dir: ", 0), 0u);
}

TEST_F(OpenTest, KeepsTheNetworkInformationOfTheChosenPort) {
  platform.interfaces = testing::fixed_interfaces({{"eth0", "10.0.0.5"}});
  auto booted = open_core();
  // Guards `network`. Declared after `booted`, the lock is released before the core is destroyed.
  std::lock_guard lock(booted.app->network_mutex);
  ASSERT_TRUE(booted.app->network);
  EXPECT_EQ(booted.app->network->url, "http://10.0.0.5:65516");
  EXPECT_EQ(booted.app->network->label, "Ethernet");
}

TEST_F(OpenTest, ExactlyCentreModeStartsTheAdvertisement) {
  auto responder = std::make_shared<testing::ResponderLog>();
  platform.start_responder = testing::fake_responder(responder);
  // Opened before a mode is stored and kept to write the settings that each later opening reads.
  auto store = open_core().app;
  // An unfinished set-up does not matter.
  runtime.run_sync(repo::set_setting(store->db, "setupDone", "0"));
  // The absent mode has to come first: nothing is written for it, and no case removes the mode an
  // earlier one stored.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"personal", false}, {"Centre", false},
      {" centre", false},    {"centre ", false},  {"centre", true},
  };
  for (const auto& [mode, advertised] : cases) {
    SCOPED_TRACE(mode.value_or("(absent)"));
    if (mode) runtime.run_sync(repo::set_setting(store->db, "mode", *mode));
    // The log counts over all the openings, so each case looks at the difference.
    const int before = responder->published;
    auto booted = open_core();
    std::lock_guard lock(booted.advertisement->mutex);
    EXPECT_EQ(booted.advertisement->advertisement.has_value(), advertised);
    EXPECT_EQ(responder->published - before, advertised ? 1 : 0);
  }
}

TEST_F(OpenTest, StartsTheLearnerServerOnTheChosenPort) {
  auto free_port = hold_port(0);
  ASSERT_TRUE(free_port);
  const auto preferred = free_port->port;
  // Releases the port for the server. Another program could take it in between, so the test
  // connects to the port the core reports, not to `preferred`.
  free_port.reset();
  start_tasks = true;
  auto booted = open_core(preferred);
  const auto port = booted.app->port;

  std::string reply;
  // The server may not be accepting yet. A refused connect waits 10 ms, so 200 attempts allow
  // about two seconds, each on a new socket.
  for (int attempt = 0; attempt < 200 && reply.empty(); ++attempt) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const std::string request =
        "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char buffer[256];
    const auto n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
  }
  // Any status line will do; the point is that an HTTP server answers on this port.
  EXPECT_EQ(reply.rfind("HTTP/1.1 ", 0), 0u) << reply;
}

TEST(ChoosePort, TakesTheNextFreePortAfterABusyOne) {
  auto held = hold_port(0);
  ASSERT_TRUE(held);
  // Starts above 65515 are not probed, so a port that high could not show the move to the next
  // one.
  if (held->port > 65500) GTEST_SKIP() << "ephemeral port too high to probe above";
  auto chosen = choose_port(held->port);
  EXPECT_GT(chosen, held->port);
  // The preferred port counts as the first of twenty: from 40000 the answer lies between 40001 and
  // 40019.
  EXPECT_LT(chosen, held->port + 20);
}

TEST(ChoosePort, FallsBackToThePreferredPortWhenAllTwentyAreBusy) {
  auto first = hold_port(0);
  ASSERT_TRUE(first);
  if (first->port > 65500) GTEST_SKIP() << "ephemeral port too high";
  std::vector<HeldPort> held;
  // Nineteen neighbours and `first` make the twenty ports. One that cannot be bound belongs to
  // another program, which might free it before the check, so the test is skipped.
  for (int k = 1; k < 20; ++k) {
    auto next = hold_port(static_cast<std::uint16_t>(first->port + k));
    if (!next) GTEST_SKIP() << "a neighbouring port is in use elsewhere";
    held.push_back(std::move(*next));
  }
  EXPECT_EQ(choose_port(first->port), first->port);
}

// True while a connection on local port `port` sits in TIME-WAIT (state 06 of /proc/net/tcp).
bool in_time_wait(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char local[16];
  // The table writes ports as four upper-case hex digits, so 8080 is looked for as ":1F90 ".
  std::snprintf(local, sizeof local, ":%04X ", port);
  while (std::getline(table, line)) {
    const auto at = line.find(local);
    // In a row such as "   0: 0100007F:1F90 0100007F:C350 06" the local port's colon is at 14 and
    // the remote one's at 28, so the bound of 20 keeps a remote port from matching.
    if (at != std::string::npos && at < 20 && line.find(" 06 ") != std::string::npos) return true;
  }
  return false;
}

TEST(ChoosePort, ARestartGetsItsPortBackWhileOldConnectionsSitInTimeWait) {
  std::uint16_t port = 0;
  {
    auto listener = server::listening_socket(boost::asio::ip::address_v4::any(), 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // A phone's connection that the server closes first, as a program killed mid-class does.
    platform::UniqueFd phone(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(phone.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Declared after `phone`, so it is closed first at the end of the block. The side that closes
    // first is the one left in TIME-WAIT, here on the server's port.
    platform::UniqueFd served;
    ASSERT_TRUE(testing::wait_for([&] {
      served = platform::UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      return static_cast<bool>(served);
    }));
  }
  // The kernel completes the close on its own time; without this wait the next check could pass
  // with no connection in TIME-WAIT.
  ASSERT_TRUE(testing::wait_for([&] { return in_time_wait(port); }));

  EXPECT_EQ(choose_port(port), port);
  // Held to the end of the test, so that both checks below meet a live listener.
  auto restarted = server::listening_socket(boost::asio::ip::address_v4::any(), port);
  // The option never lets a second live server share the port.
  EXPECT_THROW(server::listening_socket(boost::asio::ip::address_v4::any(), port), Error);
  EXPECT_NE(choose_port(port), port);
}

TEST(ChoosePort, PortsAbove65515AreNotProbed) {
  // The first port past the limit and the last there is; both come back whether or not they are
  // busy.
  for (std::uint16_t port : {65516, 65535}) EXPECT_EQ(choose_port(port), port);
}

}  // namespace
}  // namespace zelto::lib
