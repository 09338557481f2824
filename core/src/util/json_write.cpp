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

}  // namespace

std::string dump(const nlohmann::json& value) { return dump_compact(value); }
std::string dump(const nlohmann::ordered_json& value) { return dump_compact(value); }

namespace detail {

Generic to_generic(const TextDoc& doc) { return convert<Generic>(doc); }
TextDoc to_ordered(const Generic& value) { return convert<TextDoc>(value); }

}  // namespace detail
}  // namespace zelto::json
