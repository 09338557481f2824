#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace zelto::util {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t value;    // kReplacement when the bytes are ill-formed
  std::size_t size;  // bytes consumed, at least 1
  bool valid;
};

// Decodes the character at `pos`. An ill-formed sequence consumes its maximal subpart: the lead
// byte plus every continuation byte that could still have led to a valid character.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  std::size_t size = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + size >= text.size()) return {kReplacement, size, false};
    const std::uint8_t next = byte(pos + size);
    if (next < low || next > high) return {kReplacement, size, false};
    value = (value << 6) | (next & 0x3F);
    ++size;
    low = 0x80;
    high = 0xBF;
  }
  return {value, size, true};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Copies text[begin, end) with ill-formed sequences replaced.
std::string repaired(std::string_view text, std::size_t begin, std::size_t end) {
  std::string out;
  out.reserve(end - begin);
  for (std::size_t pos = begin; pos < end;) {
    const Decoded d = decode_at(text, pos);
    if (d.valid) {
      out.append(text.substr(pos, d.size));
    } else {
      append_utf8(out, kReplacement);
    }
    pos += d.size;
  }
  return out;
}

bool is_white_space(const Decoded& d) {
  return d.valid && u_isUWhiteSpace(static_cast<UChar32>(d.value));
}

// Byte offset where the last character starting before `end` begins. Continuation bytes are
// walked back over at most three times, then decoding forward settles where that character
// really starts (a stray continuation byte is a character of its own).
std::size_t previous_start(std::string_view text, std::size_t floor, std::size_t end) {
  std::size_t start = end - 1;
  for (int back = 0;
       back < 3 && start > floor && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80;
       ++back) {
    --start;
  }
  // Walk forward from the candidate until the decoded character ends exactly at `end`.
  for (std::size_t pos = start;;) {
    const std::size_t size = decode_at(text, pos).size;
    if (pos + size >= end) return pos;
    pos += size;
  }
}

std::string case_mapped(std::string_view text, bool upper) {
  // fromUTF8 already replaces ill-formed sequences with U+FFFD.
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (upper) {
    s.toUpper(icu::Locale::getRoot());
  } else {
    s.toLower(icu::Locale::getRoot());
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Stored JSON is mostly ASCII: runs of it are checked eight bytes at a time.
    std::uint64_t word = 0;
    if (pos + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded d = decode_at(text, pos);
    if (!d.valid) return false;
    pos += d.size;
  }
  return true;
}

std::string from_utf8_lossy(std::string_view text) { return repaired(text, 0, text.size()); }

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_white_space(d)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, begin, end);
    if (!is_white_space(decode_at(text, start))) break;
    end = start;
  }
  return repaired(text, begin, end);
}

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < max_chars && end < text.size(); ++n) {
    end += decode_at(text, end).size;
  }
  return repaired(text, 0, end);
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) pos += decode_at(text, pos).size;
  return n;
}

std::string to_lower(std::string_view text) { return case_mapped(text, false); }
std::string to_upper(std::string_view text) { return case_mapped(text, true); }

}  // namespace zelto::util
