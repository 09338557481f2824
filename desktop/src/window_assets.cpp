/*
 * Turns a request path into page bytes, a content type and a security policy. A lookup is a binary
 * search over the sorted table followed by a full decompression into a new string, so no state is
 * shared between calls. The policy is built from a constant text and the hashes the caller passes
 * in, normally those from page_hashes.
 */
#include "window_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "config.h"

namespace zelto::shell {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

constexpr std::size_t kChunk = 4096;

// Feeds the stream in pieces of at most kChunk bytes and collects output through a buffer of the
// same size. An input of 5000 bytes is offered as 4096 and then 904 if the decoder takes each
// piece whole. Empty input gives nothing, as the decoder asks for more and there is none.
std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(size);
  std::array<uint8_t, kChunk> buffer{};
  std::size_t offset = 0;
  while (true) {
    std::size_t piece = std::min(kChunk, size - offset);
    const uint8_t* next_in = data + offset;
    const std::size_t fed = piece;
    std::size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &piece, &next_in, &avail_out,
                                                      &next_out, nullptr);
    // The decoder lowers `piece` to what it left unread, so the difference is what it consumed.
    // Unread bytes are offered again on the next turn.
    offset += fed - piece;
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the value is not one stream.
      if (offset != size) return std::nullopt;
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // A truncated stream ends here. When the decoder needs more output room instead, the loop goes
    // on with an emptied buffer, even if all input is used up.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == size) return std::nullopt;
  }
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<std::string> WindowAssets::get(std::string_view path) const {
  // Finds the first entry not below `path`, which may be a different one, hence the equality
  // check. An unsorted table would make existing entries unfindable.
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), path,
                       [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return decompress(it->data, it->size);
}

std::vector<std::string> WindowAssets::page_hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

std::string_view content_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},  {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},    {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},   {".webp", "image/webp"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},  {".ttf", "font/ttf"},          {".txt", "text/plain"},
  };
  // The dot is part of each suffix, so "/a.json" cannot match ".js" and the table order does not
  // matter. Matching is case-sensitive: "/A.PNG" gets the fallback type.
  for (const auto& [extension, type] : kTypes)
    if (ends_with(path, extension)) return type;
  return "application/octet-stream";
}

std::string page_security_policy(const std::vector<std::string>& hashes) {
  std::string policy(kPageSecurityPolicy);
  // The constant policy has to contain exactly this text, as the hashes go right behind it. One
  // hash 'sha256-x' gives "script-src 'self' 'sha256-x'".
  constexpr std::string_view kScripts = "script-src 'self'";
  const auto at = policy.find(kScripts);
  std::string extra;
  for (const auto& h : hashes) extra += " " + h;
  policy.insert(at + kScripts.size(), extra);
  return policy;
}

}  // namespace zelto::shell
