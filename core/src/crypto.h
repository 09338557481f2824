#pragma once
// The two keys of this computer user, sealing of secrets, the SHA-256 text digest, and the
// computer's name and machine identity.
// Thread contract: seal, open, sha256_hex, the Base64 helpers and a const Keys may be used from
// any thread at once; key loading uses the credential store and belongs to the opening of the core.
// Lifetime: Key and Keys wipe their bytes when destroyed; Keys cannot be copied, only moved.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/credential_store.h"
#include "platform/machine_value.h"
#include "util/random.h"

namespace zelto::crypto {

// The application identifier: the service name of the credential entries.
inline constexpr std::string_view kCredentialService = "com.kestrova.zelto.desktop";
inline constexpr std::string_view kDeviceKeyEntry = "device-key";
inline constexpr std::string_view kDataKeyEntry = "data-key";

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;

using Bytes = std::vector<std::uint8_t>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// 32 secret bytes, overwritten with zeros when destroyed (copies included).
class Key {
 public:
  explicit Key(std::span<const std::uint8_t, kKeyBytes> bytes);
  // Nothing unless `bytes` is exactly 32 bytes long.
  static std::optional<Key> from_bytes(std::span<const std::uint8_t> bytes);
  Key(const Key& other) noexcept = default;
  Key& operator=(const Key& other) noexcept = default;
  ~Key();

  std::span<const std::uint8_t, kKeyBytes> bytes() const noexcept { return bytes_; }
  bool operator==(const Key& other) const noexcept;

 private:
  std::array<std::uint8_t, kKeyBytes> bytes_{};
};

// The device signing key (Ed25519, RFC 8032, made from the device key's 32-byte seed) and the
// data key with which the store's secrets are sealed.
class Keys {
 public:
  Keys(const Key& device_seed, const Key& data_key);
  Keys(Keys&& other) noexcept = default;
  Keys& operator=(Keys&& other) noexcept = default;
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  ~Keys();

  const PublicKey& public_key() const noexcept { return public_key_; }
  Signature sign(std::span<const std::uint8_t> message) const;
  const Key& data_key() const noexcept { return data_key_; }

 private:
  std::array<std::uint8_t, 64> secret_key_{};  // seed followed by the public key
  PublicKey public_key_{};
  Key data_key_;
};

// Standard Base64 (alphabet with "+" and "/", padded with "=").
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Strict: the whole text must be canonical standard Base64. Throws Error otherwise.
Bytes base64_decode(std::string_view text);

// The key stored in credential entry `entry` of the application's service; nothing when the
// entry does not exist. Throws Error with the failing step as context.
std::optional<Key> load_key(const platform::CredentialStore& store, std::string_view entry);
// Stores `key` as entry `entry`'s secret, creating or replacing it. Throws Error.
void store_key(platform::CredentialStore& store, std::string_view entry, const Key& key);
// Loads the device and data keys, creating each missing one from the operating system's random
// source and storing it first. Throws Error.
Keys load_or_create_keys(platform::CredentialStore& store,
                         util::RandomSource& random = util::os_random());

// nonce (12 random bytes), ChaCha20-Poly1305 ciphertext, 16-byte tag: always 28 bytes longer than
// the plaintext. Associated data is empty.
Bytes seal(const Key& key, std::span<const std::uint8_t> plaintext);
// The plaintext of a blob made by seal under `key`; nothing when the blob is too short, damaged,
// or sealed under another key.
std::optional<Bytes> open(const Key& key, std::span<const std::uint8_t> blob);

// 64 lower-case hexadecimal digits of the SHA-256 digest.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// Where the computer's name and machine value come from; the defaults are the real system's.
struct HostSources {
  std::string hostname_program = "hostname";
  std::filesystem::path machine_id_file = platform::kMachineIdFile;
};

// COMPUTERNAME, else HOSTNAME (each when set and valid UTF-8, returned as it is, even empty),
// else the trimmed output of the hostname program; nothing when that is empty or it cannot run.
std::optional<std::string> host_name(const HostSources& sources = {});

// The value of the first "MachineGuid" line of the output of a registry query for it: the line's
// last word. Nothing when no line holds "MachineGuid".
std::optional<std::string> parse_machine_guid(std::string_view reg_output);

// The machine value: the system's machine id, else the host name, else "unknown-machine".
std::string machine_value(const HostSources& sources = {});

// 32 lower-case hexadecimal digits naming this computer and device key towards the online
// service.
std::string machine_id(const Keys& keys, const HostSources& sources = {});

}  // namespace zelto::crypto
