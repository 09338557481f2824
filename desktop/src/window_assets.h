#pragma once
// The desktop page and every file it loads, compiled in Brotli-compressed and sorted by path,
// with the page-security hashes of its script files. Each get decompresses its entry afresh.
// Thread contract: immutable; safe from any thread at once.
// Lifetime: the embedded table lives for the whole process.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/..."
  const unsigned char* data;
  std::size_t size;
};

class WindowAssets {
 public:
  // `entries` sorted by path; `script_hashes` as "'sha256-{base64}'".
  WindowAssets(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  // The generated table of this build.
  static const WindowAssets& embedded();

  // The decompressed bytes of the entry at exactly `path`; nothing when there is none or its
  // value is not a whole Brotli stream.
  std::optional<std::string> get(std::string_view path) const;
  std::span<const AssetEntry> list() const { return entries_; }
  // The script hashes every page gets (no page has hashes of its own).
  std::vector<std::string> page_hashes(std::string_view path) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
};

// The content type served for a path, by its extension.
std::string_view content_type(std::string_view path);

// The page security policy with `hashes` added to its script sources.
std::string page_security_policy(const std::vector<std::string>& hashes);

}  // namespace zelto::shell
