/*
 * Turns C++ values into JSON and back through Codec<T>, where the type of a value picks the
 * specialisation at compile time. A codec's read fills a value from a document node, write builds
 * a node, and put appends text; the codecs for optionals, lists, maps and records call the codec
 * of what they hold, so one call at the top walks the whole value. Failures travel up as
 * DecodeError, and the list, map and record readers note their index or key on the way. The public
 * functions at the end choose the document type; from_text first tries the direct read for flat
 * shapes and falls back to the document read.
 */
#pragma once
// Template part of util/json.h: one Codec per kind of member type, each with a reader and a
// writer. Include util/json.h, not this file.
//
// Readers are templated on the document type: nlohmann::ordered_json for a document read from
// text (text order, repeated keys kept so they can be reported), nlohmann::json for a generic
// value (sorted, repeated keys already collapsed).

#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json.h"

namespace zelto::json::detail {

using TextDoc = nlohmann::ordered_json;
using Generic = nlohmann::json;

// The document of a text, with the reader's own syntax failures as DecodeError.
TextDoc parse_text(std::string_view text);

// How a value met is named in failure texts: "null", "integer `5`", "string \"a\"", "map", ...
template <class J>
std::string found(const J& value);

// "invalid type: {found}, expected {expected}".
[[noreturn]] void fail_type(const std::string& found, std::string_view expected);

// Callers narrow the result with a static_cast, which cannot report a loss, so the limits of the
// target type are passed in here: -128 and 127 for an 8-bit member.
template <class J>
std::int64_t read_signed(const J& value, std::string_view name, std::int64_t min, std::int64_t max);
template <class J>
std::uint64_t read_unsigned(const J& value, std::string_view name, std::uint64_t max);
template <class J>
double read_double(const J& value);

// The index of the variant named by a value (a text, or an object {"variant": null}).
template <class J>
std::size_t variant_index(const J& value, std::span<const std::string_view> texts);
std::size_t variant_index_of_text(std::string_view text, std::span<const std::string_view> texts);

[[noreturn]] void fail_record_length(std::size_t length, std::string_view record,
                                     std::size_t members);
[[noreturn]] void fail_missing(std::string_view key);
[[noreturn]] void fail_duplicate(std::string_view key);
[[noreturn]] void fail_unnamed_variant();

Generic to_generic(const TextDoc& doc);
TextDoc to_ordered(const Generic& value);

// The compact writer appends straight to the text, byte for byte what dumping the document of
// the value gives, without building that document.
void put_string(std::string& out, std::string_view text);
// Goes through the library's own writer, so 1.0 keeps its fraction and a non-finite value comes
// out as null.
void put_double(std::string& out, double value);
void put_generic(std::string& out, const Generic& value);

// Adds a member the caller knows is new, without a look-up.
template <class J>
void append_member(J& object, std::string_view key, J value) {
  auto& members = object.template get_ref<typename J::object_t&>();
  if constexpr (std::is_same_v<J, TextDoc>) {
    // The ordered object is a vector of pairs, so this appends without comparing keys. A key that
    // is already there would end up in the object twice.
    members.emplace_back(std::string(key), std::move(value));
  } else {
    // The hint makes the insert constant-time when keys arrive in ascending order, as from a
    // std::map. In another order the member still lands in its sorted place, after a normal
    // search.
    members.emplace_hint(members.end(), std::string(key), std::move(value));
  }
}

template <class T>
inline constexpr bool kIsVector = false;
template <class T, class A>
inline constexpr bool kIsVector<std::vector<T, A>> = true;

// Keeps bool and the character types away from the number codec. signed char and unsigned char
// still pass, which the 8-bit integer types need.
template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;

template <Integer T>
constexpr std::string_view integer_name() {
  // Named by width and sign rather than by type, so long long and std::int64_t both give "i64".
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <Integer T>
void put_integer(std::string& out, T value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of room. It writes no terminator, hence the append by range.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

// Left undefined, so a member type without a specialisation stops the build. Each specialisation
// supplies read, write and put, and put has to stay in step with write.
template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  template <class J>
  static void read(const J& j, std::string& out) {
    // fail_type does not return, so the get_ref below is reached with a string only.
    if (!j.is_string()) fail_type(found(j), "a string");
    out = j.template get_ref<const typename J::string_t&>();
  }
  template <class J>
  static J write(const std::string& v) {
    return J(v);
  }
  static void put(std::string& out, const std::string& v) { put_string(out, v); }
};

template <>
struct Codec<bool> {
  template <class J>
  static void read(const J& j, bool& out) {
    if (!j.is_boolean()) fail_type(found(j), "a boolean");
    out = j.template get<bool>();
  }
  template <class J>
  static J write(bool v) {
    return J(v);
  }
  static void put(std::string& out, bool v) { out += v ? "true" : "false"; }
};

template <>
struct Codec<double> {
  template <class J>
  static void read(const J& j, double& out) {
    out = read_double(j);
  }
  template <class J>
  static J write(double v) {
    return J(v);
  }
  static void put(std::string& out, double v) { put_double(out, v); }
};

template <Integer T>
struct Codec<T> {
  template <class J>
  static void read(const J& j, T& out) {
    using L = std::numeric_limits<T>;
    if constexpr (std::is_signed_v<T>) {
      out = static_cast<T>(read_signed(j, integer_name<T>(), L::min(), L::max()));
    } else {
      out = static_cast<T>(read_unsigned(j, integer_name<T>(), L::max()));
    }
  }
  template <class J>
  static J write(T v) {
    return J(v);
  }
  static void put(std::string& out, T v) { put_integer(out, v); }
};

// Lets a member hold arbitrary JSON. The ordered and the sorted document are different types, so a
// node of the other kind is converted and one of the same kind is copied.
template <>
struct Codec<Generic> {
  template <class J>
  static void read(const J& j, Generic& out) {
    if constexpr (std::is_same_v<J, Generic>) {
      out = j;
    } else {
      out = to_generic(j);
    }
  }
  template <class J>
  static J write(const Generic& v) {
    if constexpr (std::is_same_v<J, Generic>) {
      return v;
    } else {
      return to_ordered(v);
    }
  }
  static void put(std::string& out, const Generic& v) { put_generic(out, v); }
};

template <class T>
struct Codec<std::optional<T>> {
  template <class J>
  static void read(const J& j, std::optional<T>& out) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    // The value is created before it is read, so a failed read leaves a default element in out.
    // The list, map and record readers pass in parts of a local, which is dropped in that case.
    Codec<T>::read(j, out.emplace());
  }
  template <class J>
  static J write(const std::optional<T>& v) {
    return v ? Codec<T>::template write<J>(*v) : J(nullptr);
  }
  static void put(std::string& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::put(out, *v);
    } else {
      out += "null";
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class J>
  static void read(const J& j, std::vector<T>& out) {
    if (!j.is_array()) fail_type(found(j), "a sequence");
    const auto& elements = j.template get_ref<const typename J::array_t&>();
    // Cleared after the type check: a node of the wrong type leaves out untouched, while a bad
    // element leaves the elements read before it.
    out.clear();
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      T element{};
      try {
        Codec<T>::read(elements[i], element);
      } catch (DecodeError& e) {
        // Caught by reference and rethrown with a bare throw, so the same exception object goes on
        // with the index added. The innermost level adds its step first.
        e.nest_in_index(i);
        throw;
      }
      out.push_back(std::move(element));
    }
  }
  template <class J>
  static J write(const std::vector<T>& v) {
    J out = J::array();
    auto& elements = out.template get_ref<typename J::array_t&>();
    elements.reserve(v.size());
    for (const auto& element : v) elements.push_back(Codec<T>::template write<J>(element));
    return out;
  }
  static void put(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      Codec<T>::put(out, v[i]);
    }
    out += ']';
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  // A key that a text repeats keeps its last value, as in a generic value.
  template <class J>
  static void read(const J& j, std::map<std::string, T>& out) {
    if (!j.is_object()) fail_type(found(j), "a map");
    out.clear();
    for (const auto& [key, value] : j.template get_ref<const typename J::object_t&>()) {
      T element{};
      try {
        // Runs for every entry met, so a value that a later repeat of its key would replace must
        // still decode.
        Codec<T>::read(value, element);
      } catch (DecodeError& e) {
        e.nest_in_key(key);
        throw;
      }
      out.insert_or_assign(key, std::move(element));
    }
  }
  template <class J>
  static J write(const std::map<std::string, T>& v) {
    J out = J::object();
    // A std::map yields unique keys in ascending order, which meets append_member's condition and
    // makes its end hint exact.
    for (const auto& [key, value] : v) append_member(out, key, Codec<T>::template write<J>(value));
    return out;
  }
  static void put(std::string& out, const std::map<std::string, T>& v) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ',';
      first = false;
      put_string(out, key);
      out += ':';
      Codec<T>::put(out, value);
    }
    out += '}';
  }
};

// An enum goes by its variant table, where values and texts are parallel arrays: an index found in
// one is used in the other.
template <IsEnum E>
struct Codec<E> {
  template <class J>
  static void read(const J& j, E& out) {
    // The null pointer is never dereferenced; its type lets argument-dependent lookup find the
    // table function in the enum's own namespace.
    const auto& table = zelto_json_enum(static_cast<const E*>(nullptr));
    out = table.values[variant_index(j, table.texts)];
  }
  template <class J>
  static J write(E v) {
    return J(std::string(variant_text(v)));
  }
  static void put(std::string& out, E v) { put_string(out, variant_text(v)); }
};

// Calls fn with the field at a run-time index.
template <class Tuple, class F>
void with_field(const Tuple& fields, std::size_t index, F&& fn) {
  // Tuple elements differ in type, so fn is instantiated for each field and the index is compared
  // at run time. With index 1 of three fields, I = 0 gives false, I = 1 calls fn and gives true,
  // and the || fold stops before I = 2. An index past the end calls nothing.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((I == index ? (fn(std::get<I>(fields)), true) : false) || ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Reads a record from an object by key or from an array by position, and writes it as an object in
// the order of its field table.
template <IsRecord T>
struct Codec<T> {
  template <class J>
  static void read(const J& j, T& out) {
    const auto& record = zelto_json_record(static_cast<const T*>(nullptr));
    constexpr std::size_t kSize = std::remove_cvref_t<decltype(record)>::kSize;
    // Everything is read into this local and moved to out at the very end, so a failure leaves the
    // caller's record as it was.
    T value{};
    std::array<bool, kSize> seen{};
    const auto take = [&](std::size_t index, const J& member) {
      with_field(record.fields, index, [&](const auto& f) {
        // Checked before the member is read and outside the try, so the duplicate failure does not
        // get this key added to its path by this level.
        if (seen[index]) fail_duplicate(f.key);
        seen[index] = true;
        try {
          Codec<typename std::remove_cvref_t<decltype(f)>::Member>::read(member, value.*f.member);
        } catch (DecodeError& e) {
          e.nest_in_key(f.key);
          throw;
        }
      });
    };
    if (j.is_object()) {
      for (const auto& [key, member] : j.template get_ref<const typename J::object_t&>()) {
        // A key that matches no field falls through the loop and is ignored, together with its
        // value.
        for (std::size_t i = 0; i < kSize; ++i) {
          if (record.keys[i] == key) {
            take(i, member);
            break;
          }
        }
      }
    } else if (j.is_array()) {
      const auto& elements = j.template get_ref<const typename J::array_t&>();
      // Elements are matched to fields by position. Two elements for three fields leave the third
      // unseen, for settle_absent to handle; four elements are an error, raised after the first
      // three are read, so a bad element among those is reported first.
      for (std::size_t i = 0; i < kSize && i < elements.size(); ++i) take(i, elements[i]);
      if (elements.size() > kSize) fail_record_length(elements.size(), record.name, kSize);
    } else {
      fail_type(found(j), std::string("struct ") + std::string(record.name));
    }
    std::size_t index = 0;
    // The comma fold runs left to right, which keeps index++ in step with the field order. Of
    // several missing members, the first in the table is therefore the one reported.
    std::apply([&](const auto&... f) { (settle_absent(f, seen[index++], value), ...); },
               record.fields);
    out = std::move(value);
  }

  template <class J>
  static J write(const T& v) {
    J out = J::object();
    each_written(v, [&](const auto& f, const auto& member) {
      using M = std::remove_cvref_t<decltype(member)>;
      // Relies on the table's keys being distinct, since append_member does not look for an
      // existing one. An ordered document keeps the field order; a generic one sorts by key.
      append_member(out, f.key, Codec<M>::template write<J>(member));
    });
    return out;
  }

  static void put(std::string& out, const T& v) {
    out += '{';
    // A flag rather than a field index, because each_written may pass over fields: if the first is
    // skipped and b is 1, the text is {"b":1} with no leading comma.
    bool first = true;
    each_written(v, [&](const auto& f, const auto& member) {
      using M = std::remove_cvref_t<decltype(member)>;
      if (!first) out += ',';
      first = false;
      put_string(out, f.key);
      out += ':';
      Codec<M>::put(out, member);
    });
    out += '}';
  }

 private:
  // Calls fn(field, member) for each member that is written, in field order.
  template <class Fn>
  static void each_written(const T& v, Fn&& fn) {
    const auto& record = zelto_json_record(static_cast<const T*>(nullptr));
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                using M = typename std::remove_cvref_t<decltype(f)>::Member;
                // The emptiness test is compiled for optional members only, as other member types
                // need not support it.
                if constexpr (kIsOptional<M>) {
                  // Leaves just the inner lambda, so this field is skipped and the fold goes on to
                  // the next. An empty optional without skip_if_none is still passed on and
                  // written as null.
                  if (f.skip_if_none && !(v.*f.member)) return;
                }
                fn(f, v.*f.member);
              }(),
              ...);
        },
        record.fields);
  }

  template <class F>
  static void settle_absent(const F& f, bool seen, T& value) {
    using M = typename F::Member;
    if (seen) return;
    // A stated default is tried first, even for an optional: with or_default(5) an absent member
    // becomes 5, whereas an explicit null counts as seen and stays empty.
    if constexpr (F::kHasDefault) {
      value.*f.member = M(f.fallback);
    } else if constexpr (kIsOptional<M> || kIsVector<M>) {
      if (f.required) fail_missing(f.key);
      value.*f.member = M{};
    } else {
      // Other member types, such as a number or a text, have no empty form to fall back on, so
      // leaving one out without a default is an error.
      fail_missing(f.key);
    }
  }
};

// The document read alone, whatever T is.
template <class T>
T read_document(std::string_view text) {
  const auto doc = parse_text(text);
  T out{};
  Codec<T>::read(doc, out);
  return out;
}

}  // namespace zelto::json::detail

#include "util/json_flat.h"

namespace zelto::json {

template <class T>
T from_text(std::string_view text) {
  if constexpr (detail::Flat<T>) {
    // An empty result means the direct read stopped, not that the text is wrong. For a list of
    // 8-bit unsigned integers, [1,300] stops at 300, and the text is then parsed again from the
    // start below. The move avoids copying the container out of the optional.
    if (auto direct = detail::read_flat<T>(text)) return std::move(*direct);
  }
  return detail::read_document<T>(text);
}

template <class T>
T from_value(const nlohmann::json& value) {
  T out{};
  // A generic object holds a key once, so the record reader's duplicate check cannot fire on this
  // path.
  detail::Codec<T>::read(value, out);
  return out;
}

template <class T>
std::string to_text(const T& value) {
  std::string out;
  // put may throw, for instance on an enum value outside its table; out is local, so no partial
  // text reaches the caller.
  detail::Codec<T>::put(out, value);
  return out;
}

template <class T>
nlohmann::json to_value(const T& value) {
  // Record members come out sorted by key here, while to_text keeps the order of the field table.
  return detail::Codec<T>::template write<nlohmann::json>(value);
}

template <IsEnum E>
std::string_view variant_text(E value) {
  const auto& table = zelto_json_enum(static_cast<const E*>(nullptr));
  for (std::size_t i = 0; i < table.values.size(); ++i) {
    // The returned view points into the static table, so it stays valid after the call. A value
    // that matches no entry, such as one cast from a stray integer, reaches the failure below,
    // which does not return.
    if (table.values[i] == value) return table.texts[i];
  }
  detail::fail_unnamed_variant();
}

template <IsEnum E>
E variant_from_text(std::string_view text) {
  const auto& table = zelto_json_enum(static_cast<const E*>(nullptr));
  // Takes the bare variant name, not the object form that variant_index accepts. The index is used
  // unchecked, so the look-up has to return one inside the table or throw.
  return table.values[detail::variant_index_of_text(text, table.texts)];
}

}  // namespace zelto::json
