#pragma once
// The strict JSON reader and the compact writer for every record of the program.
//
// Reading follows one set of rules with serde-style failure texts ("missing field `id`",
// "invalid type: null, expected a string", ...). Two entry points differ in member order:
// - from_text reads a text; members are taken in the order of the text and a key that stands
//   twice in one record object fails with "duplicate field `{key}`";
// - from_value reads an already parsed generic value, whose keys are in ascending byte order
//   and whose repeated keys were already collapsed to the last one.
// Member kinds (from the struct's member type and its table, see json_record.h): a plain member
// is required; std::optional is nothing when absent or null; std::vector is empty when absent
// (null is an error); json::or_default(v) gives v when absent (null is still an error).
// Records also read from an array of member values in declaration order.
//
// Writing is compact: records in their field order, generic objects (nlohmann::json, maps) in
// ascending byte order of keys, whole floats with ".0", NaN and infinities as null, and invalid
// UTF-8 replaced by U+FFFD instead of failing.
//
// Thread/lifetime: stateless free functions, safe from any thread; results own their data.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json_record.h"

namespace zelto::json {

// A read that failed. what() is exactly the reader's failure text; path() says where it was met
// ("errors[0].message"), empty at the top level or for a malformed text.
class DecodeError : public Error {
 public:
  explicit DecodeError(std::string message);
  const std::string& path() const noexcept { return path_; }

  // Used while the failure travels out through enclosing records and lists.
  void nest_in_key(std::string_view key);
  void nest_in_index(std::size_t index);

 private:
  std::string path_;
};

// Reads one value from a text: exactly one JSON value with optional white space around it.
// T may be a record, enum, text, number, bool, list, map, optional or nlohmann::json.
template <class T>
T from_text(std::string_view text);

// Reads one value from a generic value.
template <class T>
T from_value(const nlohmann::json& value);

// Writes compact JSON text.
template <class T>
std::string to_text(const T& value);

// The generic value of `value` (records lose their field order: generic objects are sorted).
template <class T>
nlohmann::json to_value(const T& value);

// Compact text of a generic value, keys in ascending byte order.
std::string dump(const nlohmann::json& value);
std::string dump(const nlohmann::ordered_json& value);

// The text of an enum value, and the value of a text ("unknown variant `x`, expected ...").
template <IsEnum E>
std::string_view variant_text(E value);
template <IsEnum E>
E variant_from_text(std::string_view text);

}  // namespace zelto::json

#include "util/json_codec.h"
