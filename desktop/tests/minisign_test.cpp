/*
 * Covers the two decisions made before an update is installed: whether a manifest offers something
 * newer for this platform, and whether the downloaded bytes carry a good signature. Signatures are
 * made on the spot with generated key pairs, so no fixed key files are needed. Refusals arrive as
 * Error exceptions, while "nothing to install" is an empty optional, and the cases keep those two
 * outcomes apart.
 */
#include "minisign.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

#include "config.h"
#include "minisign_keys.h"
#include "updater.h"
#include "util/error.h"

namespace zelto::shell {
namespace {

using testing::Keys;

TEST(MinisignTest, AcceptsGoodSignaturesOnly) {
  const Keys keys;
  const Keys other;
  const std::string package = "release package bytes";
  EXPECT_NO_THROW(verify_minisign(package, keys.signature_file(package, true), keys.public_file()));
  // Both forms that signature_file can produce must verify with the same public key.
  EXPECT_NO_THROW(
      verify_minisign(package, keys.signature_file(package, false), keys.public_file()));

  auto forged_comment = keys.signature_file(package, true);
  // The replacement has the same 10 characters in length, so only the trusted comment's text
  // changes. The package's own signature still matches, which is why this case expects a different
  // message from the changed package.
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
      // Reached only if verification returned normally; without it, a wrongly accepted signature
      // would let the case pass unnoticed.
      ADD_FAILURE() << c.what << " verified";
    } catch (const Error& e) {
      EXPECT_EQ(e.outer(), c.error) << c.what;
    }
  }
}

TEST(UpdateManifestTest, OffersOnlyNewerReleasesForThisPlatform) {
  const std::string manifest = R"({"version":"v0.4.0","pub_date":"2026-01-01T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://example.com/zelto-desktop_0.4.0_amd64.deb",
    "signature":"c2ln"}}})";
  const auto offer = offer_from_manifest(manifest, "linux-x86_64", "0.3.0");
  ASSERT_TRUE(offer.has_value());
  // The version keeps the manifest's leading "v", although the comparison with "0.3.0" ignores it.
  EXPECT_EQ(offer->version, "v0.4.0");
  EXPECT_EQ(offer->notes, std::nullopt);
  EXPECT_EQ(offer->url, "https://example.com/zelto-desktop_0.4.0_amd64.deb");
  // "v0.4.0" against "0.4.0" counts as equal, so the running version is never offered to itself.
  EXPECT_EQ(offer_from_manifest(manifest, "linux-x86_64", "0.4.0"), std::nullopt);
  // A release without this platform's entry has nothing to install here.
  EXPECT_EQ(offer_from_manifest(manifest, "linux-aarch64", "0.3.0"), std::nullopt);
  EXPECT_THROW(offer_from_manifest("not json", "linux-x86_64", "0.3.0"), Error);
  // A platforms value of the wrong type is a broken manifest and throws, unlike an object that
  // merely lacks this platform.
  EXPECT_THROW(offer_from_manifest(R"({"version":"v0.4.0","platforms":[]})", "linux-x86_64", "0.3.0"),
               Error);
  // Here the platform's entry exists but has neither url nor signature, so it is an error and not
  // an absent offer.
  EXPECT_THROW(offer_from_manifest(R"({"version":"v0.4.0","platforms":{"linux-x86_64":{}}})",
                                   "linux-x86_64", "0.3.0"),
               Error);
  // The Linux entry names the release's Debian package, which both installs read.
  EXPECT_THROW(offer_from_manifest(R"({"version":"v0.4.0","platforms":{"linux-x86_64":
                                     {"url":"https://example.com/z.AppImage","signature":"c2ln"}}})",
                                   "linux-x86_64", "0.3.0"),
               Error);

  EXPECT_TRUE(newer_version("0.3.1", "0.3.0"));
  // A release is newer than its own pre-release, so beta users are moved on to 0.3.0.
  EXPECT_TRUE(newer_version("0.3.0", "0.3.0-beta.1"));
  EXPECT_FALSE(newer_version("0.3.0", "0.3.0"));
  // The minor number decides before the patch number: 2 is below 3, whatever the 9 says.
  EXPECT_FALSE(newer_version("0.2.9", "0.3.0"));
  EXPECT_FALSE(newer_version("0.10.0-rc.1", "0.10.0"));
}

TEST(UpdateManifestTest, PlatformKeyIsThisBuildsProcessor) {
  utsname machine{};
  ASSERT_EQ(uname(&machine), 0);
  // The kernel's processor name, such as x86_64, must give "linux-x86_64", the form of the
  // manifest's platform keys; a mismatch would make every lookup come back empty.
  EXPECT_EQ(kUpdatePlatform, std::string("linux-") + machine.machine);
}

}  // namespace
}  // namespace zelto::shell
