/*
 * Makes throwaway Ed25519 keys with libsodium and writes public key and signature files in the
 * minisign text layout, so tests can sign their own data. Constructing Keys generates the pair,
 * and its methods then build files from it through the sign and b64 helpers.
 */
#pragma once
// A release key made for the test and minisign files made with it, as the minisign tool writes
// them.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace zelto::shell::testing {

inline std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the terminating NUL that sodium writes, so it is cut off: 3 bytes
  // need 5 characters of room and give 4.
  out.resize(out.size() - 1);
  return out;
}

inline std::string sign(const std::string& message, const unsigned char* secret) {
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret);
  return sig;
}

// A release key and minisign files made with it, as the minisign tool writes them.
struct Keys {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // The length is explicit to take exactly eight raw bytes. The comment in public_file shows them
  // in reverse order, as a little-endian number.
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

  Keys() {
    // sodium_init returns 1 when the library is already initialised, which is fine when a test
    // makes several Keys; a negative value means failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_file() const {
    return "untrusted comment: minisign public key 0807060504030201\n" +
           b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string signature_file(const std::string& data, bool prehashed,
                             const std::string& comment = "timestamp:1 file:zelto") const {
    std::string message = data;
    // In prehashed mode the signature covers the 64-byte BLAKE2b digest instead of the data, and
    // the tag becomes "ED" so that a verifier knows which to check.
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    const auto sig = sign(message, sk);
    // The second signature covers the raw first signature followed by the comment text, without
    // its "trusted comment: " label. This ties the comment to this one signature.
    const auto global = sign(sig + comment, sk);
    return "untrusted comment: signature from minisign secret key\n" +
           b64((prehashed ? "ED" : "Ed") + id + sig) + "\ntrusted comment: " + comment + "\n" +
           b64(global) + "\n";
  }
};

}  // namespace zelto::shell::testing
