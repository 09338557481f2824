/*
 * Checks the signed description a device gives of itself to the online service, and the name
 * chosen for the computer. A manual clock fixes the timestamp, so that exact text can be compared
 * and the signature verified against a message rebuilt by the test. The naming test replaces the
 * environment and host files, so the result does not depend on the machine running it.
 */
#include "cloud/device.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/temp_folder.h"
#include "test_keys.h"
#include "util/clock.h"

namespace zelto::cloud {
namespace {

using namespace std::chrono_literals;

// The id and timestamp come from the caller, not from the description, so a test can show that
// another value fails. The signed message is the two joined by "|". The libsodium call takes no
// lengths for signature and key: it reads 64 and 32 bytes.
bool verifies(const nlohmann::json& device, const std::string& device_id, const std::string& timestamp) {
  const auto signature = crypto::base64_decode(device["signature"].get<std::string>());
  const auto public_key = crypto::base64_decode(device["publicKey"].get<std::string>());
  const std::string message = device_id + "|" + timestamp;
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

TEST(CloudDevice, DescriptionIsSignedOverIdAndTimestamp) {
  const auto keys = zelto::testing::test_keys(7, 9);
  util::ManualClock clock(util::WallTime{std::chrono::seconds{1'767'601'800}});  // 2026-01-05T08:30:00Z
  const auto first = device_input(keys, "machine-1", "desk", "0.3.0", clock);
  clock.advance(500ms);
  const auto second = device_input(keys, "machine-1", "desk", "0.3.0", clock);

  EXPECT_EQ(first["timestamp"], "2026-01-05T08:30:00+00:00");
  EXPECT_EQ(second["timestamp"], "2026-01-05T08:30:00.500+00:00");
  EXPECT_EQ(first["deviceId"], "machine-1");
  EXPECT_EQ(first["machineLabel"], "desk");
  EXPECT_EQ(first["platform"], "linux");
  EXPECT_EQ(first["appVersion"], "0.3.0");
  EXPECT_EQ(first.size(), 7u);
  const auto public_key = first["publicKey"].get<std::string>();
  const auto signature = first["signature"].get<std::string>();
  // Padded base64 of a 32-byte key is 44 characters with one "=", and of a 64-byte signature 88
  // with two.
  EXPECT_EQ(public_key.size(), 44u);
  EXPECT_TRUE(public_key.ends_with("=") && !public_key.ends_with("=="));
  EXPECT_EQ(signature.size(), 88u);
  EXPECT_TRUE(signature.ends_with("=="));
  EXPECT_EQ(first["publicKey"], second["publicKey"]);
  EXPECT_NE(first["signature"], second["signature"]);

  EXPECT_TRUE(verifies(first, "machine-1", "2026-01-05T08:30:00+00:00"));
  EXPECT_FALSE(verifies(first, "machine-2", "2026-01-05T08:30:00+00:00"));
  EXPECT_FALSE(verifies(first, "machine-1", "2026-01-05T08:30:01+00:00"));
}

TEST(CloudDevice, UnnamedComputerHasAFixedLabel) {
  testing::ScopedEnv env;
  testing::TempFolder temp;
  const crypto::HostSources sources{(temp.path() / "no-hostname").string(), temp.path() / "no-machine-id"};
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "This computer"}, {"", "This computer"}, {"lab-pc", "lab-pc"}};
  // With HOSTNAME cleared and both files absent, COMPUTERNAME is the one source the cases vary.
  env.set("HOSTNAME", std::nullopt);
  for (const auto& [name, label] : cases) {
    env.set("COMPUTERNAME", name);
    EXPECT_EQ(device_name(sources), label);
  }
}

}  // namespace
}  // namespace zelto::cloud
