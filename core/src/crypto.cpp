/*
 * Keeps two keys in the credential store, signs and seals with them, and derives an identifier for
 * the computer. On first use load_or_create draws random bytes and stores them as Base64; later
 * runs decode that text again through load_key. Keys expands the device seed into a signing pair
 * and carries the data key that callers can pass to seal and open. libsodium must be initialised
 * before its primitives run: the free functions do this through ensure_sodium, while sign relies
 * on the Keys constructor having done it.
 */
#include "crypto.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "platform/command.h"
#include "util/error.h"
#include "util/log.h"
#include "util/text.h"

namespace zelto::crypto {
namespace {

constexpr std::chrono::milliseconds kHostnameLimit{5'000};
// This text is hashed into machine_id, so changing it changes the identifier of computers that
// fall back to it.
constexpr std::string_view kUnknownMachine = "unknown-machine";

void ensure_sodium() {
  // The static runs sodium_init once, even with several threads arriving together. It gives 0 at
  // first success and 1 if already initialised, so only a negative result is a failure, and later
  // calls then throw too.
  static const int ready = sodium_init();
  if (ready < 0) throw Error("initialise libsodium");
}

// Overwrites a buffer that held secret bytes when the scope ends, whichever way it ends.
template <class Buffer>
struct WipeOnExit {
  // Only a reference is held, so the buffer must be declared before its guard and thus outlive it.
  explicit WipeOnExit(Buffer& target) : buffer(target) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { sodium_memzero(buffer.data(), buffer.size()); }
  Buffer& buffer;
};

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !util::is_valid_utf8(value)) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer from getenv.
  return std::string(value);
}

// The last word of `line` split at Unicode White_Space; `line` is valid UTF-8.
std::string last_word(std::string_view line) {
  const std::string trimmed = util::trim(line);
  const auto* text = reinterpret_cast<const std::uint8_t*>(trimmed.data());
  const auto length = static_cast<std::int32_t>(trimmed.size());
  std::int32_t start = length;
  // Steps back one code point at a time; start moves only past characters that belong to the word.
  // For "ab cd" it goes 5, 4, 3, meets the space at 2 and stops, giving "cd".
  while (start > 0) {
    std::int32_t before = start;
    UChar32 c = 0;
    U8_PREV(text, 0, before, c);
    if (u_isUWhiteSpace(c)) break;
    start = before;
  }
  return trimmed.substr(static_cast<std::size_t>(start));
}

Key load_or_create(platform::CredentialStore& store, std::string_view entry,
                   util::RandomSource& random) {
  // Only an absent entry leads to a new key. A failed read or a malformed secret throws out of
  // load_key, so an existing entry is not overwritten.
  if (auto key = load_key(store, entry)) return *key;
  std::array<std::uint8_t, kKeyBytes> fresh{};
  WipeOnExit wipe{fresh};
  random.fill(fresh);
  Key key(fresh);
  // Stored before it is returned: data sealed under a key that was never saved could not be opened
  // after a restart.
  store_key(store, entry, key);
  log::info(log::target::kCore, "created a new {}", entry);
  return key;
}

}  // namespace

Key::Key(std::span<const std::uint8_t, kKeyBytes> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

std::optional<Key> Key::from_bytes(std::span<const std::uint8_t> bytes) {
  // The length must be checked first, since first<kKeyBytes>() requires at least that many bytes.
  if (bytes.size() != kKeyBytes) return std::nullopt;
  return Key(bytes.first<kKeyBytes>());
}

Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool Key::operator==(const Key& other) const noexcept {
  // Takes the same time wherever the first difference lies, which an ordinary comparison of
  // secrets would not.
  return sodium_memcmp(bytes_.data(), other.bytes_.data(), kKeyBytes) == 0;
}

Keys::Keys(const Key& device_seed, const Key& data_key) : data_key_(data_key) {
  ensure_sodium();
  // The same seed gives the same pair, so storing the seed alone is enough.
  crypto_sign_seed_keypair(public_key_.data(), secret_key_.data(), device_seed.bytes().data());
}

// Moving a std::array copies its bytes, so a moved-from Keys still holds the secret and needs this
// wipe as well.
Keys::~Keys() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

Signature Keys::sign(std::span<const std::uint8_t> message) const {
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       secret_key_.data());
  return signature;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  // The length includes the terminating NUL: 32 bytes need 45 characters here, and 44 remain after
  // the pop.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

Bytes base64_decode(std::string_view text) {
  ensure_sodium();
  // An upper bound, cut to the real length below: 44 characters reserve 36 bytes, of which a key
  // fills 32.
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No ignored characters and no end pointer: the whole text must decode, nothing may trail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw Error("invalid Base64 text");
  }
  bytes.resize(length);
  return bytes;
}

std::optional<Key> load_key(const platform::CredentialStore& store, std::string_view entry) {
  with_context("open keychain entry", [&] { store.open_entry(kCredentialService, entry); });
  std::optional<std::string> secret;
  try {
    secret = store.read(kCredentialService, entry);
  } catch (...) {
    rethrow_with_context(fmt::format("read {} from the keychain", entry));
  }
  // Absence is an empty result rather than an error, and load_or_create depends on that
  // difference.
  if (!secret) return std::nullopt;
  WipeOnExit wipe_text{*secret};
  Bytes decoded = with_context("decode stored key", [&] { return base64_decode(*secret); });
  WipeOnExit wipe_bytes{decoded};
  auto key = Key::from_bytes(decoded);
  if (!key) throw Error("stored key has the wrong length");
  return key;
}

void store_key(platform::CredentialStore& store, std::string_view entry, const Key& key) {
  std::string text = base64_encode(key.bytes());
  WipeOnExit wipe{text};
  with_context("open keychain entry", [&] { store.open_entry(kCredentialService, entry); });
  try {
    store.write(kCredentialService, entry, text);
  } catch (...) {
    rethrow_with_context(fmt::format("write {} to the keychain", entry));
  }
}

Keys load_or_create_keys(platform::CredentialStore& store, util::RandomSource& random) {
  // If the data key then fails, the device key is already stored and the next run loads it.
  Key device = load_or_create(store, kDeviceKeyEntry, random);
  Key data = load_or_create(store, kDataKeyEntry, random);
  return Keys(device, data);
}

Bytes seal(const Key& key, std::span<const std::uint8_t> plaintext) {
  ensure_sodium();
  // Laid out as nonce, ciphertext, tag: 5 bytes of plaintext give 12 + 5 + 16 = 33.
  Bytes blob(plaintext.size() + kSealOverhead);
  const std::span<std::uint8_t> nonce(blob.data(), kNonceBytes);
  // Each call needs a fresh nonce; repeating one under the same key would reveal relations between
  // plaintexts and allow forged tags.
  util::os_random().fill(nonce);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(blob.data() + kNonceBytes, &written, plaintext.data(),
                                            plaintext.size(), nullptr, 0, nullptr, nonce.data(),
                                            key.bytes().data());
  return blob;
}

std::optional<Bytes> open(const Key& key, std::span<const std::uint8_t> blob) {
  if (blob.size() <= kNonceBytes) return std::nullopt;
  const auto sealed = blob.subspan(kNonceBytes);
  // Keeps the subtraction below from wrapping. A 28-byte blob leaves just the tag and can open to
  // an empty plaintext, while 27 bytes give nothing.
  if (sealed.size() < kTagBytes) return std::nullopt;
  ensure_sodium();
  Bytes plaintext(sealed.size() - kTagBytes);
  unsigned long long length = 0;
  // libsodium compares the tag in constant time and writes no plaintext when it does not verify.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &length, nullptr, sealed.data(),
                                                sealed.size(), nullptr, 0, blob.data(),
                                                key.bytes().data()) != 0) {
    return std::nullopt;
  }
  return plaintext;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::optional<std::string> host_name(const HostSources& sources) {
  if (auto name = env_text("COMPUTERNAME")) return name;
  if (auto name = env_text("HOSTNAME")) return name;
  const std::string argv[] = {sources.hostname_program};
  // The time limit keeps a hanging program from blocking the caller indefinitely.
  const auto run = platform::run_command(argv, kHostnameLimit);
  if (!run) return std::nullopt;
  std::string name(util::trim(util::from_utf8_lossy(run->output)));
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::string> parse_machine_guid(std::string_view reg_output) {
  // The lossy conversion supplies the valid UTF-8 that last_word requires; rest and line are views
  // into this string.
  const std::string text = util::from_utf8_lossy(reg_output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still examined, because substr takes everything up to npos;
    // rest then becomes empty and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("MachineGuid") != std::string_view::npos) return last_word(line);
  }
  return std::nullopt;
}

std::string machine_value(const HostSources& sources) {
  if (auto value = platform::read_machine_value(sources.machine_id_file)) return *value;
  if (auto name = host_name(sources)) return *name;
  return std::string(kUnknownMachine);
}

std::string machine_id(const Keys& keys, const HostSources& sources) {
  // The public key is part of the text, so the same computer with a new device key gets a new
  // identifier. Any change to the prefix, separators or order changes it too.
  const std::string text =
      "zelto|" + machine_value(sources) + "|" + base64_encode(keys.public_key());
  // 32 digits are the first 16 of the digest's 32 bytes.
  return sha256_hex(text).substr(0, 32);
}

}  // namespace zelto::crypto
