/*
 * Tests how the window's embedded files are looked up and decompressed, and how the page's
 * security policy is built. Helpers compute script hashes and Brotli streams directly with
 * libsodium and Brotli, so the results of WindowAssets are compared with values made outside it.
 */
#include "window_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace zelto::shell {
namespace {

// Builds a policy source as the page needs it: the SHA-256 of the decompressed bytes in padded
// base64, within single quotes.
std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The length macro counts the closing zero: 32 digest bytes give 44 characters plus 1, so the
  // array can be read as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string compressed(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Without the resize
  // below, the unused zeros would count as data after the stream.
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(WindowAssetsTest, TheEmbeddedTableServesThePageAndHashesItsScripts) {
  const auto& assets = WindowAssets::embedded();
  const auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<title>Zelto</title>"), std::string::npos);
  // Paths are matched with their leading slash.
  EXPECT_EQ(assets.get("index.html"), std::nullopt);
  EXPECT_EQ(assets.get("/missing.js"), std::nullopt);

  std::vector<std::string> expected;
  for (const auto& entry : assets.list()) {
    const std::string path(entry.path);
    // The length test comes first because size() - 3 would wrap round for a shorter path.
    if (path.size() > 3 && path.substr(path.size() - 3) == ".js")
      expected.push_back(script_hash(*assets.get(path)));
  }
  // Without this, two empty lists would compare equal and prove nothing.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(assets.page_hashes("/index.html"), expected);
  // The hashes do not depend on the page asked for, and they follow the table's order.
  EXPECT_EQ(assets.page_hashes("/nothing.html"), expected);
}

TEST(WindowAssetsTest, DecompressesWholeStreamsOnly) {
  // One repeated letter shrinks to very little, so decoding must yield far more bytes than it
  // reads.
  const std::string body(100'000, 'z');
  const auto good = compressed(body);
  const std::string broken = good.substr(0, good.size() / 2);
  const std::string junk = "not brotli at all";
  // A complete stream with one byte too many, which must be refused like the cut one.
  const std::string trailing = good + "x";
  const auto bytes = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  // The entries point into the strings above and own nothing, so those strings must outlive the
  // assets.
  const AssetEntry entries[] = {
      {"/a.txt", bytes(good), good.size()},
      {"/b.txt", bytes(broken), broken.size()},
      {"/c.txt", bytes(junk), junk.size()},
      {"/d.txt", bytes(trailing), trailing.size()},
  };
  const WindowAssets assets(entries, {});
  EXPECT_EQ(assets.get("/a.txt"), body);
  EXPECT_EQ(assets.get("/b.txt"), std::nullopt);
  EXPECT_EQ(assets.get("/c.txt"), std::nullopt);
  EXPECT_EQ(assets.get("/d.txt"), std::nullopt);
}

TEST(WindowAssetsTest, PolicyAndContentTypes) {
  // The script hashes follow 'self' in the order given.
  EXPECT_EQ(page_security_policy({"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' "
            "'unsafe-inline'; img-src 'self' http://127.0.0.1:* https: data: blob:; font-src "
            "'self' data:; connect-src 'self' http://127.0.0.1:* ipc: http://ipc.localhost; "
            "frame-src 'none'; object-src 'none'");
  EXPECT_EQ(content_type("/index.html"), "text/html");
  EXPECT_EQ(content_type("/assets/index-1.js"), "text/javascript");
  EXPECT_EQ(content_type("/assets/KaTeX_Main-Regular.woff2"), "font/woff2");
  EXPECT_EQ(content_type("/zelto-mark.svg"), "image/svg+xml");
  // A path without an extension gets the general binary type.
  EXPECT_EQ(content_type("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace zelto::shell
