#include "minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "updater.h"
#include "util/error.h"

namespace zelto::shell {
namespace {

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string sign(const std::string& message, const unsigned char* secret) {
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
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

  Keys() {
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
    if (prehashed) {
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    const auto sig = sign(message, sk);
    const auto global = sign(sig + comment, sk);
    return "untrusted comment: signature from minisign secret key\n" +
           b64((prehashed ? "ED" : "Ed") + id + sig) + "\ntrusted comment: " + comment + "\n" +
           b64(global) + "\n";
  }
};

TEST(MinisignTest, AcceptsGoodSignaturesOnly) {
  const Keys keys;
  const Keys other;
  const std::string package = "release package bytes";
  EXPECT_NO_THROW(verify_minisign(package, keys.signature_file(package, true), keys.public_file()));
  EXPECT_NO_THROW(
      verify_minisign(package, keys.signature_file(package, false), keys.public_file()));

  auto forged_comment = keys.signature_file(package, true);
  forged_comment.replace(forged_comment.find("file:zelto"), 10, "file:other");
  const struct {
    std::string what;
    std::string data;
    std::string signature;
    std::string key;
    std::string error;
  } cases[] = {
      {"changed package", package + "!", keys.signature_file(package, true), keys.public_file(),
       "the update's signature does not match"},
      {"another key", package, other.signature_file(package, true), keys.public_file(),
       "the update's signature does not match"},
      {"forged comment", package, forged_comment, keys.public_file(),
       "the update signature's trusted comment does not match"},
      {"not a signature", package, "hello", keys.public_file(),
       "the update signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    try {
      verify_minisign(c.data, c.signature, c.key);
      ADD_FAILURE() << c.what << " verified";
    } catch (const Error& e) {
      EXPECT_EQ(e.outer(), c.error) << c.what;
    }
  }
}

TEST(UpdateManifestTest, OffersOnlyNewerReleasesForThisPlatform) {
  const std::string manifest = R"({"version":"v0.4.0","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://example.com/z.AppImage","signature":"c2ln"}}})";
  const auto offer = offer_from_manifest(manifest, "linux-x86_64", "0.3.0");
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->version, "v0.4.0");
  EXPECT_EQ(offer->notes, std::nullopt);
  EXPECT_EQ(offer->url, "https://example.com/z.AppImage");
  EXPECT_EQ(offer_from_manifest(manifest, "linux-x86_64", "0.4.0"), std::nullopt);
  EXPECT_THROW(offer_from_manifest(manifest, "windows-x86_64", "0.3.0"), Error);
  EXPECT_THROW(offer_from_manifest("not json", "linux-x86_64", "0.3.0"), Error);

  EXPECT_TRUE(newer_version("0.3.1", "0.3.0"));
  EXPECT_TRUE(newer_version("0.3.0", "0.3.0-beta.1"));
  EXPECT_FALSE(newer_version("0.3.0", "0.3.0"));
  EXPECT_FALSE(newer_version("0.2.9", "0.3.0"));
  EXPECT_FALSE(newer_version("0.10.0-rc.1", "0.10.0"));
}

}  // namespace
}  // namespace zelto::shell
