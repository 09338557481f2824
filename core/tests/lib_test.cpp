#include "lib.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <vector>

#include "db/repo.h"
#include "db/store_fixture.h"
#include "platform/unique_fd.h"

namespace zelto::lib {
namespace {

using testing::TempDir;

// Holds a TCP port on 0.0.0.0 the way another program would.
struct HeldPort {
  platform::UniqueFd fd;
  std::uint16_t port = 0;
};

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
  TempDir home;
  util::Runtime runtime;
  platform::FileCredentialStore credentials{home.path() / "config"};
  std::filesystem::path data = home.path() / "data" / "com.kestrova.zelto.desktop";

  Booted open_core(std::uint16_t port = 65516) {
    Environment env{runtime.blocking(), credentials};
    return runtime.run_sync(lib::open(data, "0.3.0", port, env));
  }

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
  EXPECT_EQ(version, 4);

  auto first_id = app.machine_id;
  booted = {};
  EXPECT_EQ(open_core().app->machine_id, first_id);
}

TEST_F(OpenTest, StoredTokenIsRestoredOnlyWhenItOpens) {
  auto app = open_core().app;
  auto seal_text = [&](const crypto::Key& key, std::string_view token) {
    auto blob = crypto::seal(key, {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
    return crypto::base64_encode(blob);
  };
  auto foreign = crypto::Key::from_bytes(std::vector<std::uint8_t>(32, 7));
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
  for (std::size_t length : {31u, 33u}) {
    std::vector<std::uint8_t> bytes(length, 1);
    credentials.write(crypto::kCredentialService, crypto::kDataKeyEntry,
                      crypto::base64_encode(bytes));
    EXPECT_EQ(open_error(), "open the keychain: stored key has the wrong length") << length;
  }
}

TEST_F(OpenTest, DataFolderThatCannotBeMadeIsReported) {
  std::ofstream(home.path() / "data") << "a file where the folder should be";
  EXPECT_EQ(open_error().rfind("create data dir: ", 0), 0u);
}

TEST(ChoosePort, TakesTheNextFreePortAfterABusyOne) {
  auto held = hold_port(0);
  ASSERT_TRUE(held);
  if (held->port > 65500) GTEST_SKIP() << "ephemeral port too high to probe above";
  auto chosen = choose_port(held->port);
  EXPECT_GT(chosen, held->port);
  EXPECT_LT(chosen, held->port + 20);
}

TEST(ChoosePort, FallsBackToThePreferredPortWhenAllTwentyAreBusy) {
  auto first = hold_port(0);
  ASSERT_TRUE(first);
  if (first->port > 65500) GTEST_SKIP() << "ephemeral port too high";
  std::vector<HeldPort> held;
  for (int k = 1; k < 20; ++k) {
    auto next = hold_port(static_cast<std::uint16_t>(first->port + k));
    if (!next) GTEST_SKIP() << "a neighbouring port is in use elsewhere";
    held.push_back(std::move(*next));
  }
  EXPECT_EQ(choose_port(first->port), first->port);
}

TEST(ChoosePort, PortsAbove65515AreNotProbed) {
  for (std::uint16_t port : {65516, 65535}) EXPECT_EQ(choose_port(port), port);
}

}  // namespace
}  // namespace zelto::lib
