/*
 * Checks downloaded data against a minisign signature file and public key file, throwing an Error
 * at the first mismatch. A normal return means that two signatures matched under the same key: one
 * over the data, one over the first signature together with its trusted comment.
 */
#include "minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "util/error.h"

namespace zelto::shell {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// The non-empty lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  // These are views into the text, which must outlive them. Blank lines are dropped, so indexes
  // count non-empty lines only.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    // The last line may lack a line feed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

PublicKey read_public_key(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() < 2) throw Error("the update public key is not a minisign key");
  const auto raw = base64_decode(lines[1], "the update public key");
  // The layout is 2 letters, 8 bytes of key id and 32 of key, 42 in all. The exact size keeps the
  // copies below within bounds.
  if (raw.size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || raw.compare(0, 2, "Ed") != 0)
    throw Error("the update public key is not a minisign Ed25519 key");
  PublicKey key;
  std::memcpy(key.id.data(), raw.data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw.data() + 2 + kKeyIdBytes, crypto_sign_PUBLICKEYBYTES);
  return key;
}

// The signature's length is not passed on, so callers must first make sure it is 64 bytes.
bool verify(std::string_view signature, std::string_view message, const PublicKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

std::string base64_decode(std::string_view text, std::string_view what) {
  // Decoded base64 is never longer than its text, so this buffer is large enough; it is cut to the
  // real size afterwards.
  std::string out(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw Error(std::string(what) + " is not valid base64");
  }
  out.resize(size);
  return out;
}

void verify_minisign(std::string_view data, std::string_view signature_file,
                     std::string_view public_key_file) {
  // Returns 1 when the library is already running, so repeated calls are fine.
  if (sodium_init() < 0) throw Error("libsodium failed to start");
  const auto key = read_public_key(public_key_file);
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    throw Error("the update signature is not a minisign signature");
  const auto raw = base64_decode(lines[1], "the update signature");
  // Here the size is 2 + 8 + 64 = 74 bytes.
  if (raw.size() != 2 + kKeyIdBytes + crypto_sign_BYTES)
    throw Error("the update signature is not a minisign signature");
  const auto algorithm = std::string_view(raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED")
    throw Error("the update signature uses an unknown algorithm");
  // Comparing ids first gives a wrong key its own message.
  if (std::memcmp(raw.data() + 2, key.id.data(), kKeyIdBytes) != 0)
    throw Error("the update was signed with another key");
  const auto signature = std::string_view(raw).substr(2 + kKeyIdBytes);

  std::string message(data);
  // "Ed" signs the data itself, "ED" its 64-byte BLAKE2b hash, so the hash becomes the message.
  if (algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (!verify(signature, message, key)) throw Error("the update's signature does not match");

  const auto trusted = lines[2].substr(kTrustedPrefix.size());
  const auto global = base64_decode(lines[3], "the update signature's comment signature");
  if (global.size() != crypto_sign_BYTES)
    throw Error("the update signature is not a minisign signature");
  // The second signature covers the 64 signature bytes followed by the comment without its prefix,
  // which ties the comment to this signature.
  std::string signed_comment(signature);
  signed_comment.append(trusted);
  if (!verify(global, signed_comment, key))
    throw Error("the update signature's trusted comment does not match");
}

}  // namespace zelto::shell
