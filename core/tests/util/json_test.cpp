/*
 * Pins down the JSON layer to the exact text: failure messages, presence rules and written bytes.
 * The record and enum macros describe a few sample types, and small helpers turn a read into "ok"
 * or its failure text, which the table tests compare. Reading goes straight from text or from an
 * already parsed value, and the two differ on repeated keys and on which of several failures is
 * met first. Writing is compared with the document library's own dump and by round trips through
 * both readers.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zelto::json {
namespace {

struct Inner {
  std::string name;
  std::int64_t n = 0;
  bool operator==(const Inner&) const = default;
};
ZELTO_JSON_RECORD(Inner, name, n)

enum class Kind { kJamb, kWaec, kAi };
// Each pair binds an enumerator to its JSON text, which is matched exactly: "JAMB" and "Jamb" are
// both refused.
ZELTO_JSON_ENUM(Kind, (kJamb, "jamb"), (kWaec, "waec"), (kAi, "ai"))

enum class One { kA };
// Enums with one, two and three variants are needed because the failure text words its list
// differently for each: `a`, then `a` or `b`, then one of several.
ZELTO_JSON_ENUM(One, (kA, "a"))
enum class Two { kA, kB };
ZELTO_JSON_ENUM(Two, (kA, "a"), (kB, "b"))

struct Sample {
  std::string id;
  std::optional<std::string> note;
  std::vector<Inner> items;
  std::int64_t practices = 0;
  Kind kind = Kind::kJamb;
  std::optional<nlohmann::json> extra;
  bool operator==(const Sample&) const = default;
};
// The default of 7 for `practices` differs from the member's own initial 0, so a test can tell
// which of the two was used. `kind` is read and written under the key "type". The order here is
// also the order of writing and of the array form.
ZELTO_JSON_RECORD(Sample, id, note, items, (practices, json::or_default(7)),
                  (kind, json::key("type")), extra)

struct Config {
  std::string surface;
  std::optional<std::string> competitionId;
  std::map<std::string, std::int64_t> answers;
  double remaining = 0;
  bool operator==(const Config&) const = default;
};
// With `skip_if_none` an empty `competitionId` is left out of the written text, whereas an empty
// `note` in Sample is written as null.
ZELTO_JSON_RECORD(Config, surface, (competitionId, json::skip_if_none),
                  (answers, json::or_default(std::map<std::string, std::int64_t>{})), remaining)

// The failure text of reading `text` as T, or "ok": straight from the text, or from its generic
// value.
template <class T>
std::string text_error(std::string_view text) {
  try {
    from_text<T>(text);
    return "ok";
  } catch (const DecodeError& e) {
    return e.what();
  }
}

template <class T>
std::string value_error(std::string_view text) {
  try {
    // Malformed text makes nlohmann's parser throw its own exception, which the handler below
    // doesn't catch, so this helper needs well-formed JSON.
    from_value<T>(nlohmann::json::parse(text));
    return "ok";
  } catch (const DecodeError& e) {
    return e.what();
  }
}

struct Case {
  std::string got;
  std::string want;
};

void expect_all(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // EXPECT lets the remaining rows run after a mismatch, and the index tells which row it was.
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

TEST(JsonRead, ScalarTypesAndTheValuesMet) {
  using S = std::string;
  using I = std::int64_t;
  // "Invalid type" means the wrong kind of value, "invalid value" the right kind out of range.
  // 18446744073709551615 still fits 64 unsigned bits, so for i64 it is an integer out of range;
  // one more no longer fits, is held as floating point and fails by type. 1e2 counts as floating
  // point although it is whole.
  expect_all({
      {text_error<S>("null"), "invalid type: null, expected a string"},
      {text_error<S>("true"), "invalid type: boolean `true`, expected a string"},
      {text_error<S>("-5"), "invalid type: integer `-5`, expected a string"},
      {text_error<S>("2.0"), "invalid type: floating point `2.0`, expected a string"},
      {text_error<S>("[1]"), "invalid type: sequence, expected a string"},
      {text_error<S>("{}"), "invalid type: map, expected a string"},
      {text_error<I>(R"("a\"b\n")"), R"(invalid type: string "a\"b\n", expected i64)"},
      {text_error<I>("2.5"), "invalid type: floating point `2.5`, expected i64"},
      {text_error<I>("1e2"), "invalid type: floating point `100.0`, expected i64"},
      {text_error<I>("0.00001"), "invalid type: floating point `0.00001`, expected i64"},
      {text_error<I>("9223372036854775807"), "ok"},
      {text_error<I>("-9223372036854775808"), "ok"},
      {text_error<I>("9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {text_error<I>("18446744073709551615"),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {text_error<I>("18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {text_error<std::uint8_t>("300"), "invalid value: integer `300`, expected u8"},
      {text_error<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8"},
      {text_error<std::int32_t>("3000000000"), "invalid value: integer `3000000000`, expected i32"},
      {text_error<std::uint64_t>("18446744073709551615"), "ok"},
      {text_error<double>(R"("x")"), R"(invalid type: string "x", expected f64)"},
      {text_error<bool>("1"), "invalid type: integer `1`, expected a boolean"},
      {text_error<std::vector<I>>("null"), "invalid type: null, expected a sequence"},
      {text_error<std::vector<I>>(R"({"a":1})"), "invalid type: map, expected a sequence"},
      {text_error<std::map<S, I>>("[]"), "invalid type: sequence, expected a map"},
  });
  // A whole number is accepted for a double, though a floating point number is not accepted for an
  // integer.
  EXPECT_EQ(from_text<double>("4"), 4.0);
  EXPECT_EQ(from_text<std::optional<I>>("null"), std::nullopt);
}

TEST(JsonRead, EnumVariants) {
  // Besides a plain string, a variant may come as a map with the variant as its single key and
  // null as the value. Hence "expected string or map", and "expected unit" when that value isn't
  // null.
  expect_all({
      {text_error<Kind>(R"("JAMB")"),
       "unknown variant `JAMB`, expected one of `jamb`, `waec`, `ai`"},
      {text_error<One>(R"("x")"), "unknown variant `x`, expected `a`"},
      {text_error<Two>(R"("x")"), "unknown variant `x`, expected `a` or `b`"},
      {text_error<Kind>("5"), "invalid type: integer `5`, expected string or map"},
      {text_error<Kind>(R"({"ai":null})"), "ok"},
      {text_error<Kind>(R"({"ai":1})"), "invalid type: integer `1`, expected unit"},
      {text_error<Kind>("{}"), "invalid value: map, expected map with a single key"},
      {text_error<Kind>(R"({"x":null})"),
       "unknown variant `x`, expected one of `jamb`, `waec`, `ai`"},
  });
  EXPECT_EQ(from_text<Kind>(R"("waec")"), Kind::kWaec);
  EXPECT_EQ(variant_text(Kind::kAi), "ai");
  EXPECT_EQ(variant_from_text<Kind>("jamb"), Kind::kJamb);
  EXPECT_THROW(variant_from_text<Kind>("Jamb"), DecodeError);
}

TEST(JsonRead, RecordPresenceRules) {
  // Absent fields are reported in the order of declaration, so `{}` names `id` although `type` is
  // missing too. Null is not the same as absent: `items` and `practices` may be left out but not
  // be null. A record may also be an array in field order, where missing trailing elements follow
  // the same rules as missing keys and a seventh element is refused.
  expect_all({
      {text_error<Sample>("null"), "invalid type: null, expected struct Sample"},
      {text_error<Sample>(R"("s")"), R"(invalid type: string "s", expected struct Sample)"},
      {text_error<Sample>("{}"), "missing field `id`"},
      {text_error<Sample>(R"({"type":"ai"})"), "missing field `id`"},
      {text_error<Sample>(R"({"id":"a"})"), "missing field `type`"},
      {text_error<Sample>(R"({"id":"a","type":"ai","items":null})"),
       "invalid type: null, expected a sequence"},
      {text_error<Sample>(R"({"id":"a","type":"ai","practices":null})"),
       "invalid type: null, expected i64"},
      // A wrong type is met before absences are settled.
      {text_error<Sample>(R"({"type":"ai","note":5})"),
       "invalid type: integer `5`, expected a string"},
      {text_error<Sample>(R"({"id":"a","type":"ai","items":[{"name":"x","n":2.5}]})"),
       "invalid type: floating point `2.5`, expected i64"},
      {text_error<Sample>(R"({"id":"a","type":"ai","items":[{"n":1}]})"), "missing field `name`"},
      // Unknown keys are skipped unseen, repeated keys inside them included.
      {text_error<Sample>(R"({"id":"a","type":"ai","zz":[{"x":1,"x":2}],"Id":5})"), "ok"},
      {text_error<Sample>(R"(["a",null,[],3,"waec"])"), "ok"},
      {text_error<Sample>(R"(["a"])"), "missing field `type`"},
      {text_error<Sample>(R"(["a",null,[],3,"waec",null,1])"),
       "invalid length 7, expected struct Sample with 6 elements"},
  });

  const auto bare = from_text<Sample>(R"({"id":"a","type":"ai"})");
  // The absent list is empty and `practices` is 7, the default from the record's declaration.
  EXPECT_EQ(bare, (Sample{"a", std::nullopt, {}, 7, Kind::kAi, std::nullopt}));
  const auto nulls = from_text<Sample>(R"({"id":"a","type":"ai","note":null,"extra":null})");
  // For an optional field null and absence give the same result, even where the optional holds
  // generic JSON.
  EXPECT_EQ(nulls, bare);
  const auto full = from_text<Sample>(
      R"({"extra":{"b":[1,2.0],"a":null},"id":"a","type":"waec","note":"n","practices":-3,)"
      R"("items":[{"name":"x","n":2}]})");
  EXPECT_EQ(full, (Sample{"a",
                          "n",
                          {{"x", 2}},
                          -3,
                          Kind::kWaec,
                          nlohmann::json::parse(R"({"a":null,"b":[1,2.0]})")}));
  // nlohmann compares 2 and 2.0 as equal, so the comparison above can't show whether the number
  // kinds survived; they are checked separately.
  EXPECT_TRUE((*full.extra)["b"][0].is_number_integer());
  EXPECT_TRUE((*full.extra)["b"][1].is_number_float());
}

TEST(JsonRead, TextModeRefusesRepeatsWhereValueModeKeepsTheLast) {
  const std::string twice = R"({"id":"a","type":"ai","id":"b"})";
  EXPECT_EQ(text_error<Sample>(twice), "duplicate field `id`");
  // The parser has already dropped the first `id` before the record is read, so value mode can't
  // notice the repeat.
  EXPECT_EQ(from_value<Sample>(nlohmann::json::parse(twice)).id, "b");
  // Nested records are checked too; maps and generic values keep the last value.
  EXPECT_EQ(text_error<Sample>(R"({"id":"a","type":"ai","items":[{"name":"x","n":1,"n":2}]})"),
            "duplicate field `n`");
  const auto config =
      from_text<Config>(R"({"surface":"me","answers":{"q":1,"q":2},"remaining":1})");
  EXPECT_EQ(config.answers.at("q"), 2);
  const auto generic = from_text<Sample>(R"({"id":"a","type":"ai","extra":{"k":1,"k":2}})");
  EXPECT_EQ(*generic.extra, nlohmann::json::parse(R"({"k":2})"));
}

TEST(JsonRead, TextOrderAgainstKeyOrderDecidesTheFirstFailure) {
  // Both fields are wrong. Text mode reads in the order of the text and meets `type` first; the
  // parsed value holds its keys sorted, so value mode meets `id` first.
  const std::string two_bad = R"({"type":5,"id":7})";
  EXPECT_EQ(text_error<Sample>(two_bad), "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(value_error<Sample>(two_bad), "invalid type: integer `7`, expected a string");
  // A repeat is only reported when reading reaches it.
  EXPECT_EQ(text_error<Sample>(R"({"note":1,"note":2})"),
            "invalid type: integer `1`, expected a string");
}

TEST(JsonRead, FailuresCarryWhereTheyWereMet) {
  try {
    from_text<Sample>(R"({"id":"a","type":"ai","items":[{"name":"x","n":1},{"name":true}]})");
    FAIL();
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "invalid type: boolean `true`, expected a string");
    // The path counts from zero, so this is the second item. It is kept apart from the message,
    // which stays the same wherever the failure occurs.
    EXPECT_EQ(e.path(), "items[1].name");
  }
}

TEST(JsonRead, MalformedTexts) {
  // In order: no text at all, text after the value, single quotes, a trailing comma, a byte order
  // mark, a byte that isn't UTF-8, a comment, and NaN. None of them is tolerated, even when the
  // target is generic JSON.
  for (const std::string text : {"", "{\"id\":\"a\",\"type\":\"ai\"} x", "{'a':1}", "[1,]",
                                 "\xEF\xBB\xBF{}", "\"\xff\"", "{\"a\":1 /* c */}", "NaN"}) {
    const auto error = text_error<nlohmann::json>(text);
    EXPECT_TRUE(error.starts_with("parse error at line ")) << text << " -> " << error;
  }
  // White space around the value is fine, unlike the stray text above.
  EXPECT_EQ(text_error<nlohmann::json>(" \t\r\n{}\n "), "ok");
  // Nesting has its own limit and message. The test fixes only that 100 levels pass and 200 don't,
  // not where between them the limit lies.
  EXPECT_EQ(text_error<nlohmann::json>(std::string(200, '[') + std::string(200, ']')),
            "recursion limit exceeded");
  EXPECT_EQ(text_error<nlohmann::json>(std::string(100, '[') + std::string(100, ']')), "ok");
}

// The direct read of a flat list or map: taken for the texts a session stores, and where it
// gives a value, the document read gives the same one.
template <class T>
void expect_direct_agrees(const std::vector<std::string>& texts, std::size_t taken) {
  // Position carries meaning: the first `taken` texts must be read directly and the ones after
  // them must be declined, so a new text has to go into the right part of its list.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto direct = detail::read_flat<T>(texts[i]);
    EXPECT_EQ(direct.has_value(), i < taken) << texts[i];
    // An empty result isn't an error; it only means that the text is left to the document read,
    // which then gives the value or the failure.
    if (!direct) continue;
    try {
      EXPECT_EQ(*direct, detail::read_document<T>(texts[i])) << texts[i];
    } catch (const DecodeError& e) {
      // The direct read may decline too much but must never accept a text that the document read
      // refuses.
      ADD_FAILURE() << texts[i] << " read directly, but the document read says " << e.what();
    }
  }
}

TEST(JsonRead, FlatListsAndMapsReadDirectlyAsTheDocumentReadDoes) {
  // First the texts the direct read takes, then the ones it leaves to the document read.
  expect_direct_agrees<std::vector<std::string>>(
      {"[]", R"( ["q1","q\u00e9","q1"] )", R"(["a\"b"])", "", "null", R"({"a":"b"})",
       R"(["a",1])", R"(["a",["b"]])", R"("a")", "\xEF\xBB\xBF[]", "[\"\xff\"]", R"(["a"] x)"},
      3);
  // A repeated key is taken, and the last value wins as in the document read. The lowest i64 is
  // still taken, while 9223372036854775808, one past the highest, is declined so that the document
  // read can word the failure.
  expect_direct_agrees<std::map<std::string, std::int64_t>>(
      {"{}", R"({"q2":1,"q1":0,"q2":3})", R"({"q":-9223372036854775808})",
       R"({"q":9223372036854775808})", R"({"q":1.0})", R"({"q":"1"})", R"({"q":null})",
       R"({"q":{"r":1}})", "[]", "{\"q\":1"},
      3);
  expect_direct_agrees<std::map<std::string, std::string>>(
      {R"({"q":"x","r":""})", R"({"q":1})", R"({"q":true})"}, 1);
  // Range is checked against the element type: 0 and 255 fit a u8, while 256 and -1 are left to
  // the document read.
  expect_direct_agrees<std::vector<std::uint8_t>>({"[0,255]", "[256]", "[-1]"}, 1);
  // Texts it leaves aside still read, or fail, as before.
  EXPECT_EQ(text_error<std::vector<std::string>>(R"(["a",1])"),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ((text_error<std::map<std::string, std::int64_t>>(R"({"q":9223372036854775808})")),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ((from_text<std::map<std::string, std::int64_t>>(R"({"q2":1,"q1":0,"q2":3})")),
            (std::map<std::string, std::int64_t>{{"q1", 0}, {"q2", 3}}));
}

TEST(JsonWrite, RecordsInFieldOrderGenericValuesSorted) {
  Sample s{"a", std::nullopt, {{"x", 2}}, 7, Kind::kAi, nlohmann::json::object()};
  (*s.extra)["b"] = 2.0;
  (*s.extra)["B"] = nullptr;
  (*s.extra)["\xC3\xA9"] = 1;
  (*s.extra)["a"] = nlohmann::json::array({1.5, 3});
  // The record's own fields keep their declared order, but the keys inside `extra` are sorted by
  // byte: "B" (0x42), "a" (0x61), "b" (0x62), then "é", which starts with 0xC3.
  EXPECT_EQ(to_text(s),
            R"({"id":"a","note":null,"items":[{"name":"x","n":2}],"practices":7,"type":"ai",)"
            "\"extra\":{\"B\":null,\"a\":[1.5,3],\"b\":2.0,\"\xC3\xA9\":1}}");
  // Turned into a generic value first, the record's own fields are sorted as well, down to `n`
  // before `name` in the items. The two ways of writing therefore give equal data but different
  // bytes.
  EXPECT_EQ(
      dump(to_value(s)),
      R"({"extra":{"B":null,"a":[1.5,3],"b":2.0,"é":1},"id":"a","items":[{"n":2,"name":"x"}],)"
      R"("note":null,"practices":7,"type":"ai"})");
}

TEST(JsonWrite, SkippedOptionalsNumbersAndTexts) {
  Config c{"me", std::nullopt, {{"q2", 1}, {"q1", 2}}, 2.0};
  // The absent `competitionId` leaves no trace, the map comes out sorted by key, and 2.0 keeps its
  // ".0" so that it still reads as floating point.
  EXPECT_EQ(to_text(c), R"({"surface":"me","answers":{"q1":2,"q2":1},"remaining":2.0})");
  c.competitionId = "c1";
  // JSON has no notation for NaN or infinity, so both are written as null.
  c.remaining = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(to_text(c),
            R"({"surface":"me","competitionId":"c1","answers":{"q1":2,"q2":1},"remaining":null})");
  c.remaining = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(to_text(c).ends_with(R"("remaining":null})"));

  EXPECT_EQ(to_text(std::string("q\"\\/\b\t\n\f\r\x01\x7f\xC3\xA9")),
            "\"q\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\x7f\xC3\xA9\"");
  // A byte that isn't valid UTF-8 becomes U+FFFD, three bytes in the output, and the write doesn't
  // fail.
  EXPECT_EQ(to_text(std::string("a\xff")), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(to_text(std::vector<double>{2.0, 0.1, 1785.25, -0.0}), "[2.0,0.1,1785.25,-0.0]");
}

// The writer appends texts and numbers itself; the document's own dump is the reference.
TEST(JsonWrite, TextsAndNumbersMatchTheDocumentDump) {
  // Comparing with the dump also fixes how many replacement characters a broken sequence yields,
  // which is easy to get wrong for overlong or cut-off input. The literal with "b" on its own line
  // is split because \x80b would be read as one longer hex escape.
  std::vector<std::string> texts = {
      "",
      "plain text",
      "\xC3\xA9\xE2\x82\xA6\xF0\x9F\x98\x80",  // two-, three- and four-byte sequences
      "\xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // edges
      "\xC0\x80",                                                                  // overlong
      "\xC1\xBF",                                                                  // overlong
      "a\xE0\x80\x80"
      "b",                  // overlong three bytes
      "\xED\xA0\x80",       // surrogate
      "\xF0\x8F\xBF\xBF",   // overlong four bytes
      "\xF4\x90\x80\x80",   // past U+10FFFF
      "\xF5\x80\x80\x80",   // no such lead byte
      "\xE2\x82",           // cut short at the end
      "\xE2\x82x\xC3\xA9",  // cut short in the middle
      "\x80 lone continuation",
      "\xC3\xA9\n\xff\\\"",  // escapes around an invalid byte
  };
  // Every byte value once between two plain letters, zero included, so no control character or
  // lone high byte is missed.
  for (int b = 0; b < 256; ++b) texts.push_back(std::string("x") + static_cast<char>(b) + "y");
  for (const auto& text : texts) {
    // The text is printed through gtest's printer because many of these are not valid UTF-8.
    EXPECT_EQ(to_text(text), dump(nlohmann::json(text))) << ::testing::PrintToString(text);
  }

  // Includes the smallest positive double, 5e-324, the largest finite one, and sizes such as 1e21
  // and 1e-7 where the notation may change to an exponent.
  const std::vector<double> doubles = {0.0,
                                       -0.0,
                                       0.1,
                                       1.0 / 3,
                                       1785.25,
                                       1e21,
                                       1e-7,
                                       5e-324,
                                       1.7976931348623157e308,
                                       123456789012345678.0,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(to_text(doubles), dump(nlohmann::json(doubles)));
  const std::vector<std::int64_t> signed_values = {0, -1, std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max()};
  EXPECT_EQ(to_text(signed_values), dump(nlohmann::json(signed_values)));
  const std::vector<std::uint64_t> unsigned_values = {0, std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(to_text(unsigned_values), dump(nlohmann::json(unsigned_values)));
  const std::map<std::string, std::optional<bool>> flags = {
      {"b", true}, {"a", false}, {"\xff", std::nullopt}};
  // Map keys go through the same replacement as values, so the key with byte 0xFF is written as
  // U+FFFD, and an empty optional in a map is written as null.
  EXPECT_EQ(to_text(flags), "{\"a\":false,\"b\":true,\"\xEF\xBF\xBD\":null}");
}

TEST(JsonWrite, RoundTripsThroughBothReaders) {
  // Quotes, a non-ASCII letter, a negative number and nested generic JSON go through escaping and
  // back. `practices` is 0 and not the default 7, so a field lost on the way would show.
  const Sample s{"id \"1\"", "n\xC3\xA9", {{"x", -9}, {"y", 4}},
                 0,          Kind::kWaec, nlohmann::json::parse(R"({"z":[1,2.5,"t"],"a":{}})")};
  EXPECT_EQ(from_text<Sample>(to_text(s)), s);
  EXPECT_EQ(from_value<Sample>(to_value(s)), s);
  const Config c{"learner", "c9", {{"q", 3}}, 12.5};
  // `remaining` has to be finite here: NaN would be written as null, and it doesn't compare equal
  // even to itself.
  EXPECT_EQ(from_text<Config>(to_text(c)), c);
}

}  // namespace
}  // namespace zelto::json
