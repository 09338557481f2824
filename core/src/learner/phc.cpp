/*
 * Parses a PHC string into the Argon2 type, version, costs, salt and hash needed to compute the
 * hash again. The text is split at '$', then its parameter part at ',', and numbers and Base64 go
 * through strict helpers. A failure at any step gives nullopt, so a caller sees a complete Phc or
 * none.
 */
#include "learner/phc.h"

#include <sodium.h>

#include <charconv>
#include <string>

namespace zelto::learner::phc {
namespace {

constexpr std::size_t kMinHashBytes = 10;
constexpr std::size_t kMaxHashBytes = 64;

// Standard alphabet without padding; trailing bits must be zero (libsodium checks them).
std::optional<Bytes> unb64(std::string_view text) {
  // Four characters carry three bytes: a 22-character salt needs 16 bytes and gets 17 here. The
  // extra byte keeps the buffer non-empty for empty text.
  Bytes out(text.size() * 3 / 4 + 1);
  std::size_t size = 0;
  // With no end pointer, libsodium fails on leftover characters instead of stopping at them.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// A PHC decimal: digits only, no sign, no leading zero, within 32 bits.
std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Trailing characters, as in "19x", and values past 4294967295 are refused here.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

// Empty pieces are kept, so n separators give n + 1 parts; the parts borrow from the text.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// "m=..,t=..,p=.." in any order, each exactly once, nothing else (no key id or data: we hash
// without a secret).
bool read_params(std::string_view text, Phc& phc) {
  std::optional<std::uint32_t> m, t, p;
  for (auto item : split(text, ',')) {
    auto eq = item.find('=');
    if (eq == std::string_view::npos) return false;
    auto name = item.substr(0, eq);
    auto value = decimal(item.substr(eq + 1));
    if (!value) return false;
    auto* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &p : nullptr;
    // Refuses an unknown name and a second value for a name already set.
    if (!slot || *slot) return false;
    *slot = *value;
  }
  if (!m || !t || !p) return false;
  phc.memory = *m;
  phc.iterations = *t;
  phc.lanes = *p;
  return true;
}

}  // namespace

std::optional<Phc> parse(std::string_view text) {
  auto parts = split(text, '$');
  // "", algorithm, [version], parameters, salt, hash
  if (parts.size() != 5 && parts.size() != 6) return std::nullopt;
  // The text must start with '$', which leaves the first part empty.
  if (!parts[0].empty()) return std::nullopt;
  Phc phc;
  if (parts[1] == "argon2id") {
    phc.type = Argon2_id;
  } else if (parts[1] == "argon2i") {
    phc.type = Argon2_i;
  } else if (parts[1] == "argon2d") {
    phc.type = Argon2_d;
  } else {
    return std::nullopt;
  }
  // Index of the parameter part: 2 without a version, 3 with one. Without one, Phc's default
  // version 19 stands.
  std::size_t next = 2;
  if (parts.size() == 6) {
    auto version = parts[2];
    if (version.substr(0, 2) != "v=") return std::nullopt;
    auto number = decimal(version.substr(2));
    if (number == 16u) {
      phc.version = ARGON2_VERSION_10;
    } else if (number == 19u) {
      phc.version = ARGON2_VERSION_13;
    } else {
      return std::nullopt;
    }
    next = 3;
  }
  if (!read_params(parts[next], phc)) return std::nullopt;
  auto salt = unb64(parts[next + 1]);
  auto hash = unb64(parts[next + 2]);
  if (!salt || !hash) return std::nullopt;
  if (hash->size() < kMinHashBytes || hash->size() > kMaxHashBytes) return std::nullopt;
  phc.salt = std::move(*salt);
  phc.hash = std::move(*hash);
  return phc;
}

}  // namespace zelto::learner::phc
