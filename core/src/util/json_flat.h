#pragma once
// Template part of util/json.h: lists and maps of texts or integers read straight from the text's
// parse events, without building the text's document first. A session's paper and answers are
// read so on every answer, where the document and its copy into the map cost most of the step.
// The direct read only ever succeeds with what the document read gives; any event it does not
// expect stops it, and the document read then gives the value or its exact failure.
// Include util/json.h, not this file: json_codec.h includes it where it needs it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelto::json::detail {

template <class T>
inline constexpr bool kFlatElement = std::is_same_v<T, std::string> || Integer<T>;

// What a container holds and whether it is read from an object; kFlat only for the shapes the
// direct read takes.
template <class T>
struct FlatShape {
  static constexpr bool kFlat = false;
};
template <class E>
struct FlatShape<std::vector<E>> {
  static constexpr bool kFlat = kFlatElement<E>;
  static constexpr bool kObject = false;
  using Element = E;
};
template <class E>
struct FlatShape<std::map<std::string, E>> {
  static constexpr bool kFlat = kFlatElement<E>;
  static constexpr bool kObject = true;
  using Element = E;
};

template <class T>
concept Flat = FlatShape<T>::kFlat;

// The parse's event handler: one array or object at the top, of elements of one kind.
template <Flat T>
class FlatBuilder {
  using Shape = FlatShape<T>;
  using E = typename Shape::Element;

 public:
  using J = TextDoc;

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(J::number_integer_t v) { return put_number(v); }
  bool number_unsigned(J::number_unsigned_t v) { return put_number(v); }
  bool number_float(J::number_float_t, const J::string_t&) { return false; }
  bool string(J::string_t& v) {
    if constexpr (std::is_same_v<E, std::string>) {
      return put(std::move(v));
    } else {
      return false;
    }
  }
  bool binary(J::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Shape::kObject); }
  bool start_array(std::size_t) { return open(!Shape::kObject); }
  bool end_object() { return true; }
  bool end_array() { return true; }
  bool key(J::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  T take() { return std::move(out_); }

 private:
  // Only the top-level value opens, and only as the container's own kind.
  bool open(bool expected) {
    if (opened_ || !expected) return false;
    opened_ = true;
    return true;
  }

  template <class V>
  bool put_number(V v) {
    if constexpr (Integer<E>) {
      // The range the element's own reader allows; beyond it that reader names the failure.
      if (!std::in_range<E>(v)) return false;
      return put(static_cast<E>(v));
    } else {
      return false;
    }
  }

  bool put(E value) {
    if (!opened_) return false;
    if constexpr (Shape::kObject) {
      // A repeated key keeps its last value, as the document read does.
      out_.insert_or_assign(std::move(key_), std::move(value));
    } else {
      out_.push_back(std::move(value));
    }
    return true;
  }

  T out_;
  std::string key_;
  bool opened_ = false;
};

// The value when the direct read takes the whole text, nothing when it stops.
template <Flat T>
std::optional<T> read_flat(std::string_view text) {
  // A byte order mark is refused; the document read says so.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  FlatBuilder<T> builder;
  if (!TextDoc::sax_parse(text.begin(), text.end(), &builder, TextDoc::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false)) {
    return std::nullopt;
  }
  return builder.take();
}

}  // namespace zelto::json::detail
