#pragma once
// Field tables for records and variant tables for enums. One table drives both the reader and
// the writer, so a record's keys, presence rules and order are stated once, next to the struct.
// Thread/lifetime: tables are immutable function-local statics, safe to use from any thread.
//
//   struct Seat { std::string id; std::int64_t practices; std::optional<std::string> note; };
//   ZELTO_JSON_RECORD(Seat, id, (practices, json::or_default(0)), (note, json::skip_if_none))
//   enum class Kind { kObj, kTheory };
//   ZELTO_JSON_ENUM(Kind, (kObj, "obj"), (kTheory, "theory"))
//
// Both macros go at namespace scope in the type's own namespace (they are found by ADL).
// A plain member name uses the name as its key; a parenthesised entry adds options:
// json::key("type") for a different key, json::or_default(v) for a stated default,
// json::skip_if_none to leave an empty optional out when writing.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zelto::json {

struct KeyName {
  std::string_view key;
};
constexpr KeyName key(std::string_view k) { return {k}; }

template <class V>
struct Default {
  V value;
};
template <class V>
constexpr Default<V> or_default(V value) {
  return {std::move(value)};
}

struct SkipIfNone {};
inline constexpr SkipIfNone skip_if_none{};

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

struct NoDefault {};

template <class Owner, class M, class D = NoDefault>
struct Field {
  using Member = M;
  static constexpr bool kHasDefault = !std::is_same_v<D, NoDefault>;
  std::string_view key;
  M Owner::*member;
  D fallback{};
  bool skip_if_none = false;
};

template <class O, class M, class D>
constexpr Field<O, M, D> operator|(Field<O, M, D> f, KeyName k) {
  f.key = k.key;
  return f;
}

template <class O, class M, class D>
constexpr Field<O, M, D> operator|(Field<O, M, D> f, SkipIfNone) {
  static_assert(kIsOptional<M>, "skip_if_none applies to optional members only");
  f.skip_if_none = true;
  return f;
}

template <class O, class M, class V>
constexpr Field<O, M, V> operator|(Field<O, M, NoDefault> f, Default<V> d) {
  static_assert(std::is_constructible_v<M, V>, "the default must convert to the member type");
  return {f.key, f.member, std::move(d.value), f.skip_if_none};
}

template <class Owner, class M, class... Opts>
constexpr auto field(std::string_view name, M Owner::*member, Opts... opts) {
  return (Field<Owner, M>{name, member} | ... | opts);
}

template <class T, class... Fs>
struct Record {
  static constexpr std::size_t kSize = sizeof...(Fs);
  std::string_view name;
  std::tuple<Fs...> fields;
  std::array<std::string_view, kSize> keys;
};

template <class T, class... Fs>
constexpr Record<T, Fs...> make_record(std::string_view name, Fs... fs) {
  return {name, std::tuple<Fs...>{fs...}, {fs.key...}};
}

template <class E>
struct Variant {
  E value;
  std::string_view text;
};

template <class E, std::size_t N>
struct Variants {
  std::array<E, N> values;
  std::array<std::string_view, N> texts;
};

template <class E, class... Vs>
constexpr Variants<E, sizeof...(Vs)> make_variants(Vs... vs) {
  return {{vs.value...}, {vs.text...}};
}

}  // namespace detail

template <class T>
concept IsRecord = requires(const T* p) {
  zelto_json_record(p);
};

template <class T>
concept IsEnum = std::is_enum_v<T> && requires(const T* p) {
  zelto_json_enum(p);
};

}  // namespace zelto::json

// --- macro plumbing: a C++20 for-each over the entries, and a test for a parenthesised entry.
#define ZELTO_JSON_I_PARENS ()
#define ZELTO_JSON_I_EXPAND(...) \
  ZELTO_JSON_I_EXPAND3(          \
      ZELTO_JSON_I_EXPAND3(ZELTO_JSON_I_EXPAND3(ZELTO_JSON_I_EXPAND3(__VA_ARGS__))))
#define ZELTO_JSON_I_EXPAND3(...) \
  ZELTO_JSON_I_EXPAND2(           \
      ZELTO_JSON_I_EXPAND2(ZELTO_JSON_I_EXPAND2(ZELTO_JSON_I_EXPAND2(__VA_ARGS__))))
#define ZELTO_JSON_I_EXPAND2(...) \
  ZELTO_JSON_I_EXPAND1(           \
      ZELTO_JSON_I_EXPAND1(ZELTO_JSON_I_EXPAND1(ZELTO_JSON_I_EXPAND1(__VA_ARGS__))))
#define ZELTO_JSON_I_EXPAND1(...) __VA_ARGS__
#define ZELTO_JSON_I_FOR_EACH(m, t, ...) \
  __VA_OPT__(ZELTO_JSON_I_EXPAND(ZELTO_JSON_I_FOR_EACH_STEP(m, t, __VA_ARGS__)))
#define ZELTO_JSON_I_FOR_EACH_STEP(m, t, first, ...) \
  m(t, first) __VA_OPT__(, ZELTO_JSON_I_FOR_EACH_AGAIN ZELTO_JSON_I_PARENS(m, t, __VA_ARGS__))
#define ZELTO_JSON_I_FOR_EACH_AGAIN() ZELTO_JSON_I_FOR_EACH_STEP

#define ZELTO_JSON_I_CAT(a, b) ZELTO_JSON_I_CAT_(a, b)
#define ZELTO_JSON_I_CAT_(a, b) a##b
#define ZELTO_JSON_I_SECOND(...) ZELTO_JSON_I_SECOND_(__VA_ARGS__, )
#define ZELTO_JSON_I_SECOND_(a, b, ...) b
#define ZELTO_JSON_I_PROBE(...) ~, 1
#define ZELTO_JSON_I_IS_PAREN(x) ZELTO_JSON_I_SECOND(ZELTO_JSON_I_PROBE x, 0)
#define ZELTO_JSON_I_STRIP(...) __VA_ARGS__

#define ZELTO_JSON_I_FIELD(T, x) \
  ZELTO_JSON_I_CAT(ZELTO_JSON_I_FIELD_, ZELTO_JSON_I_IS_PAREN(x))(T, x)
#define ZELTO_JSON_I_FIELD_0(T, name) ::zelto::json::detail::field(#name, &T::name)
#define ZELTO_JSON_I_FIELD_1(T, entry) ZELTO_JSON_I_FIELD_WITH(T, ZELTO_JSON_I_STRIP entry)
#define ZELTO_JSON_I_FIELD_WITH(T, ...) ZELTO_JSON_I_FIELD_WITH_(T, __VA_ARGS__)
#define ZELTO_JSON_I_FIELD_WITH_(T, name, ...) \
  ::zelto::json::detail::field(#name, &T::name, __VA_ARGS__)

#define ZELTO_JSON_I_VARIANT(T, entry) ZELTO_JSON_I_VARIANT_(T, ZELTO_JSON_I_STRIP entry)
#define ZELTO_JSON_I_VARIANT_(T, ...) ZELTO_JSON_I_VARIANT__(T, __VA_ARGS__)
#define ZELTO_JSON_I_VARIANT__(T, name, text) \
  ::zelto::json::detail::Variant<T> { T::name, text }

// The record's name in messages ("expected struct Seat") is the type's name as written here.
#define ZELTO_JSON_RECORD(Type, ...)                                          \
  [[maybe_unused]] inline const auto& zelto_json_record(const Type*) {        \
    static const auto record = ::zelto::json::detail::make_record<Type>(      \
        #Type, ZELTO_JSON_I_FOR_EACH(ZELTO_JSON_I_FIELD, Type, __VA_ARGS__)); \
    return record;                                                            \
  }

#define ZELTO_JSON_ENUM(Type, ...)                                               \
  [[maybe_unused]] inline const auto& zelto_json_enum(const Type*) {             \
    static constexpr auto variants = ::zelto::json::detail::make_variants<Type>( \
        ZELTO_JSON_I_FOR_EACH(ZELTO_JSON_I_VARIANT, Type, __VA_ARGS__));         \
    return variants;                                                             \
  }
