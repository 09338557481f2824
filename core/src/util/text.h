#pragma once
// UTF-8 text helpers: validation, lossy repair, Unicode-aware trimming, truncation, counting and
// full case mapping in the root locale. Every function is pure and thread-safe.
//
// Invalid input: apart from `is_valid_utf8`, every function reads each ill-formed sequence (a
// maximal ill-formed subpart, as the Unicode standard recommends) as one U+FFFD, exactly as
// `from_utf8_lossy` does, so every returned text is valid UTF-8.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zelto::util {

// Hash of maps keyed by std::string that are searched with a std::string_view, without a copy
// (with std::equal_to<>).
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD; valid text comes back unchanged.
std::string from_utf8_lossy(std::string_view text);

// `text` without leading and trailing Unicode White_Space (U+00A0, U+3000, line separators...).
std::string trim(std::string_view text);

// The first `max_chars` scalar values of `text` (all of it when shorter); never cuts a character.
std::string truncate_chars(std::string_view text, std::size_t max_chars);

// The number of Unicode scalar values in `text`.
std::size_t count_chars(std::string_view text);

// Full lower- and upper-case mappings in the root locale ("ß" -> "SS", "İ" -> "i̇").
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace zelto::util
