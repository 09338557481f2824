// Compact output and the conversions between a text's document and a generic value.

#include <type_traits>

#include "util/json.h"

namespace zelto::json {
namespace {

// Text we write must never fail half-way: invalid UTF-8 (from a file name, say) becomes U+FFFD.
template <class J>
std::string dump_compact(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

template <class To, class From>
To convert(const From& value) {
  switch (value.type()) {
    case From::value_t::object: {
      To out = To::object();
      auto& members = out.template get_ref<typename To::object_t&>();
      for (const auto& [key, member] : value.template get_ref<const typename From::object_t&>()) {
        if constexpr (std::is_same_v<To, detail::Generic>) {
          members.insert_or_assign(key, convert<To>(member));  // a repeated key keeps its last
        } else {
          members.emplace_back(key, convert<To>(member));  // keys of a generic value are unique
        }
      }
      return out;
    }
    case From::value_t::array: {
      To out = To::array();
      auto& elements = out.template get_ref<typename To::array_t&>();
      const auto& source = value.template get_ref<const typename From::array_t&>();
      elements.reserve(source.size());
      for (const auto& element : source) elements.push_back(convert<To>(element));
      return out;
    }
    case From::value_t::boolean:
      return To(value.template get<bool>());
    case From::value_t::number_integer:
      return To(value.template get<std::int64_t>());
    case From::value_t::number_unsigned:
      return To(value.template get<std::uint64_t>());
    case From::value_t::number_float:
      return To(value.template get<double>());
    case From::value_t::string:
      return To(value.template get_ref<const std::string&>());
    default:
      return To(nullptr);  // null; binary values never occur in our documents
  }
}

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when there is none:
// exactly the sequences that the document's own writer passes through unchanged.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto tail = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(at);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(at + 1) ? 2 : 0;
  if (lead == 0xE0) return tail(at + 1, 0xA0) && tail(at + 2) ? 3 : 0;
  if (lead == 0xED) return tail(at + 1, 0x80, 0x9F) && tail(at + 2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return tail(at + 1) && tail(at + 2) ? 3 : 0;
  if (lead == 0xF0) return tail(at + 1, 0x90) && tail(at + 2) && tail(at + 3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return tail(at + 1) && tail(at + 2) && tail(at + 3) ? 4 : 0;
  if (lead == 0xF4) return tail(at + 1, 0x80, 0x8F) && tail(at + 2) && tail(at + 3) ? 4 : 0;
  return 0;
}

// The escape of an ASCII control byte, quote or backslash.
std::string_view escape_of(unsigned char byte, char (&hex)[6]) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  hex[0] = '\\';
  hex[1] = 'u';
  hex[2] = '0';
  hex[3] = '0';
  hex[4] = kDigits[byte >> 4];
  hex[5] = kDigits[byte & 0xF];
  return {hex, 6};
}

}  // namespace

namespace detail {

void put_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += '"';
  std::size_t plain = 0;  // where the bytes not yet copied begin
  std::size_t i = 0;
  char hex[6];
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\') {
      ++i;  // most bytes stand for themselves
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = sequence_length(text, i);
      if (length == 0) {
        // Invalid UTF-8 is rare: the document's writer does the replacing.
        out.resize(start);
        out += dump_compact(Generic(std::string(text)));
        return;
      }
      i += length;
      continue;
    }
    const auto escape = escape_of(byte, hex);
    out.append(text.substr(plain, i - plain));
    out.append(escape);
    plain = ++i;
  }
  out.append(text.substr(plain));
  out += '"';
}

void put_double(std::string& out, double value) { out += dump_compact(Generic(value)); }

void put_generic(std::string& out, const Generic& value) { out += dump_compact(value); }

}  // namespace detail

std::string dump(const nlohmann::json& value) { return dump_compact(value); }
std::string dump(const nlohmann::ordered_json& value) { return dump_compact(value); }

namespace detail {

Generic to_generic(const TextDoc& doc) { return convert<Generic>(doc); }
TextDoc to_ordered(const Generic& value) { return convert<TextDoc>(value); }

}  // namespace detail
}  // namespace zelto::json
