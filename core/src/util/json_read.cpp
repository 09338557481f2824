// The strict reader's non-template half: the text parser that keeps repeated keys, the names of
// values met, and the failure texts.

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "util/json.h"

namespace zelto::json {

DecodeError::DecodeError(std::string message) : Error(std::move(message)) {}

// Prepends an object key to the path. The catcher nearest the failure calls first and each outer
// level adds its own step in front, so the path grows right to left: "id", then index 2 gives
// "[2].id", then key "seats" gives "seats[2].id".
void DecodeError::nest_in_key(std::string_view key) {
  std::string path(key);
  // A dot separates two keys; none is put before an index, which brings its own bracket.
  if (!path_.empty() && path_.front() != '[') path += '.';
  path_ = path + path_;
}

void DecodeError::nest_in_index(std::size_t index) {
  std::string path = "[" + std::to_string(index) + "]";
  if (!path_.empty() && path_.front() != '[') path += '.';
  path_ = path + path_;
}

namespace detail {
namespace {

// Deeper documents are refused so that no recursive walk over them can exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// Builds the document of a text in text order, keeping every occurrence of a repeated key:
// whether a repeat is an error depends on what the object is decoded as.
class DocumentBuilder {
 public:
  using J = TextDoc;

  // A scalar goes to the spot that place() picks. Returning true tells the parser to go on; false
  // makes sax_parse stop and report failure.
  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(J::number_integer_t v) { return put(J(v)); }
  bool number_unsigned(J::number_unsigned_t v) { return put(J(v)); }
  bool number_float(J::number_float_t v, const J::string_t&) { return put(J(v)); }
  bool string(J::string_t& v) { return put(J(std::move(v))); }
  bool binary(J::binary_t&) { return false; }  // never produced by a JSON text
  bool start_object(std::size_t) { return open(J::value_t::object); }
  bool start_array(std::size_t) { return open(J::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Appends a null member and remembers its value slot for the event that follows. emplace_back
  // does no lookup, so a repeated key becomes a second member instead of replacing the first. The
  // parser reports keys only inside an object, so open_ has a back here.
  bool key(J::string_t& k) {
    auto& members = open_.back()->get_ref<J::object_t&>();
    members.emplace_back(std::move(k), nullptr);
    slot_ = &members.back().second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its description.
    std::string text = e.what();
    if (const auto tag_end = text.find("] ");
        text.starts_with("[json.exception.") && tag_end != std::string::npos) {
      text.erase(0, tag_end + 2);
    }
    error_ = std::move(text);
    return false;
  }

  // Moves the document out, so call it once, after a successful parse.
  J take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  // Finds where the next value belongs: the root when nothing is open, a fresh element in an
  // array, or the slot left by key() in an object. A nested object overwrites slot_, which does no
  // harm: the parent's next value comes only after another key() call.
  J* place() {
    if (open_.empty()) return &root_;
    J* top = open_.back();
    if (top->is_array()) {
      auto& elements = top->get_ref<J::array_t&>();
      elements.emplace_back();
      return &elements.back();
    }
    return slot_;
  }

  bool put(J value) {
    *place() = std::move(value);
    return true;
  }

  bool open(J::value_t type) {
    // Checked before anything is stored: with 128 containers open, the 129th is refused. The
    // message is set here because the parser does not call parse_error when a handler returns
    // false.
    if (open_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    J* target = place();
    *target = J(type);
    // The container is already in its final place, so its children are built there and close() has
    // nothing to copy.
    open_.push_back(target);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  J root_;
  // Containers being filled, innermost last. A parent never grows while a child is open, so
  // these pointers into the parents' storage stay valid.
  std::vector<J*> open_;
  J* slot_ = nullptr;
  std::string error_;
};

// Rust's Debug form of a text, as serde quotes it.
std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A float as serde shows it: shortest round-trip digits, never an exponent, whole values
// with ".0" (2.0, 100.0, 0.00001).
std::string float_text(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, ec == std::errc() ? end : buf);
  std::string sign;
  if (!sci.empty() && sci.front() == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const auto e_pos = sci.find('e');
  if (e_pos == std::string::npos) return sign + sci;  // inf or nan, which JSON cannot hold
  std::string digits;
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const long point = std::stol(sci.substr(e_pos + 1)) + 1;  // digits before the decimal point
  const auto count = static_cast<long>(digits.size());
  std::string out;
  // The value is below 1, so zeros fill the gap after the point: 1e-05 has point -4, giving "0." +
  // "0000" + "1".
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    // All digits lie before the point, so zeros pad the whole part: 100 is "1e+02", with point 3
    // and one digit, giving "1" + "00" + ".0".
    out = digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

// For input of the right kind but with an unacceptable value; fail_type covers the wrong kind.
[[noreturn]] void fail_value(const std::string& unexpected, std::string_view expected) {
  throw DecodeError("invalid value: " + unexpected + ", expected " + std::string(expected));
}

std::string backquoted(std::string_view text) { return "`" + std::string(text) + "`"; }

// The wording depends on how many names exist: two are joined by "or", three or more become a
// comma-separated list after "one of". An empty table needs its own text, as there is nothing to
// list.
[[noreturn]] void fail_unknown_variant(std::string_view text,
                                       std::span<const std::string_view> texts) {
  std::string expected;
  if (texts.empty()) {
    expected = "there are no variants";
  } else if (texts.size() == 1) {
    expected = "expected " + backquoted(texts[0]);
  } else if (texts.size() == 2) {
    expected = "expected " + backquoted(texts[0]) + " or " + backquoted(texts[1]);
  } else {
    expected = "expected one of ";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) expected += ", ";
      expected += backquoted(texts[i]);
    }
  }
  throw DecodeError("unknown variant " + backquoted(text) + ", " + expected);
}

}  // namespace

// Parses the whole text or throws; a partial document is never returned. Strict mode also rejects
// anything but whitespace after the root value, and comments count as errors. Repeated keys
// survive into the result, so the code that decodes an object has to deal with them.
TextDoc parse_text(std::string_view text) {
  // The library would skip a byte order mark; a strict reader does not.
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw DecodeError("parse error at line 1, column 1: unexpected byte order mark");
  }
  DocumentBuilder builder;
  if (!TextDoc::sax_parse(text.begin(), text.end(), &builder, TextDoc::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false)) {
    // Holds either the depth message from open() or the parser's description from parse_error().
    throw DecodeError(builder.error());
  }
  return builder.take_root();
}

template <class J>
std::string found(const J& value) {
  switch (value.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case J::value_t::number_integer:
      return "integer `" + std::to_string(value.template get<std::int64_t>()) + "`";
    case J::value_t::number_unsigned:
      return "integer `" + std::to_string(value.template get<std::uint64_t>()) + "`";
    case J::value_t::number_float:
      // An integer too large for 64 bits also lands here, because the library parses it as a
      // float: 18446744073709551616 shows as 18446744073709552000.0.
      return "floating point `" + float_text(value.template get<double>()) + "`";
    case J::value_t::string:
      return "string " + debug_quoted(value.template get_ref<const std::string&>());
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    default:
      return "byte array";
  }
}
// The template bodies live in this source file, so other sources can link only against the
// document types instantiated here. The same holds for the readers below.
template std::string found(const TextDoc&);
template std::string found(const Generic&);

void fail_type(const std::string& found, std::string_view expected) {
  throw DecodeError("invalid type: " + found + ", expected " + std::string(expected));
}

template <class J>
std::int64_t read_signed(const J& value, std::string_view name, std::int64_t min,
                         std::int64_t max) {
  // Must come first: the library's is_number_integer() is also true for unsigned values, and
  // reading a large one as int64 would wrap to a negative number. Non-negative integers in a text
  // are stored unsigned, so this is the usual branch.
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    // Compared as unsigned, before the cast, so a value above the int64 range fails here. With max
    // 127, 200 is refused and reported as 200.
    if (v > static_cast<std::uint64_t>(max))
      fail_value("integer `" + std::to_string(v) + "`", name);
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.template get<std::int64_t>();
    if (v < min || v > max) fail_value("integer `" + std::to_string(v) + "`", name);
    return v;
  }
  // Floats end here too, even whole ones: 2.0 is an invalid type, not the integer 2.
  fail_type(found(value), name);
}
template std::int64_t read_signed(const TextDoc&, std::string_view, std::int64_t, std::int64_t);
template std::int64_t read_signed(const Generic&, std::string_view, std::int64_t, std::int64_t);

template <class J>
std::uint64_t read_unsigned(const J& value, std::string_view name, std::uint64_t max) {
  if (value.is_number_unsigned()) {
    const auto v = value.template get<std::uint64_t>();
    if (v > max) fail_value("integer `" + std::to_string(v) + "`", name);
    return v;
  }
  if (value.is_number_integer()) {
    const auto v = value.template get<std::int64_t>();
    // The sign is tested first, since -1 cast to unsigned would become the largest 64-bit value
    // and could pass a maximum of that size.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) {
      fail_value("integer `" + std::to_string(v) + "`", name);
    }
    return static_cast<std::uint64_t>(v);
  }
  fail_type(found(value), name);
}
template std::uint64_t read_unsigned(const TextDoc&, std::string_view, std::uint64_t);
template std::uint64_t read_unsigned(const Generic&, std::string_view, std::uint64_t);

template <class J>
double read_double(const J& value) {
  if (!value.is_number()) fail_type(found(value), "f64");
  return value.template get<double>();
}
template double read_double(const TextDoc&);
template double read_double(const Generic&);

// Returns the position of the first exact, case-sensitive match, so the caller's table order gives
// the index its meaning. Text that matches nothing throws and lists the known names.
std::size_t variant_index_of_text(std::string_view text, std::span<const std::string_view> texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return i;
  }
  fail_unknown_variant(text, texts);
}

template <class J>
std::size_t variant_index(const J& value, std::span<const std::string_view> texts) {
  if (value.is_string()) {
    return variant_index_of_text(value.template get_ref<const std::string&>(), texts);
  }
  if (!value.is_object()) fail_type(found(value), "string or map");
  const auto& members = value.template get_ref<const typename J::object_t&>();
  // Also protects the begin() below from an empty object. A key repeated in a text counts twice
  // here and is refused.
  if (members.size() != 1) fail_value("map", "map with a single key");
  const auto& [name, content] = *members.begin();
  // The name is resolved before the content is checked, so an unknown name is reported even when
  // its content is wrong too.
  const std::size_t index = variant_index_of_text(name, texts);
  if (!content.is_null()) fail_type(found(content), "unit");
  return index;
}
template std::size_t variant_index(const TextDoc&, std::span<const std::string_view>);
template std::size_t variant_index(const Generic&, std::span<const std::string_view>);

void fail_record_length(std::size_t length, std::string_view record, std::size_t members) {
  throw DecodeError("invalid length " + std::to_string(length) + ", expected struct " +
                    std::string(record) + " with " + std::to_string(members) + " elements");
}

void fail_missing(std::string_view key) { throw DecodeError("missing field " + backquoted(key)); }

void fail_duplicate(std::string_view key) {
  throw DecodeError("duplicate field " + backquoted(key));
}

// Throws the base Error, not DecodeError, so a handler for decode failures alone does not catch
// it.
void fail_unnamed_variant() { throw Error("enum value has no JSON text"); }

}  // namespace detail
}  // namespace zelto::json
