/*
 * Pins how cloud JSON becomes records and how stored records become JSON again. Table cases go
 * through outcome(), which parses a text, runs one decoder and reduces the result to a string, so
 * success and failure are compared in the same way. The later tests decode whole records to look
 * at default values, then compare serialised text byte for byte and check the stricter reader for
 * stored text. Shared JSON fragments feed several tests, and some are left without a closing brace
 * so that a case can append members before closing the object.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cloud/records.h"

namespace zelto::cloud {
namespace {

// "ok", or the decoder's failure text.
template <class F>
std::string outcome(F decode, const std::string& text) {
  // Parsing and decoding share one try block, but a text that is not JSON gets its own marker. A
  // typing slip in a case then cannot pass for a decoder's message.
  try {
    decode(nlohmann::json::parse(text));
    return "ok";
  } catch (const json::DecodeError& e) {
    return e.what();
  } catch (const nlohmann::json::parse_error&) {
    return "<malformed test text>";
  }
}

const std::string kStudent = R"({"id":"s1","userName":"u1","firstName":"F","lastName":"L"})";
const std::string kSeat = R"({"id":"seat-1","number":1})";
const std::string kCentre = R"({"id":"c1","name":"N","state":"S","phone":"P","ownerUsername":"o1","createdAt":"t"})";
// Left open on purpose: a case adds its own members and then the closing brace. Used alone, this
// text does not parse. kRemote follows the same pattern.
const std::string kCheckIn = R"({"serverTime":"t","kind":"personal","usageAckSeq":0,"usageChainOk":true)";
const std::string kRemote =
    R"({"id":"r1","at":"t","exam":"jamb","subjects":[],"total":1,"outOf":2,"minutes":3,"correct":1,"wrong":0,"unanswered":1,"theoryPending":0,"origin":"web")";

TEST(CloudRecords, DecodingFollowsTheMemberTables) {
  using Decode = std::function<void(const nlohmann::json&)>;
  // Keyed by the name each case carries. The lambdas drop the decoded value because only success
  // or the failure text matters here, and at() throws on a misspelt name instead of skipping the
  // case.
  const std::map<std::string, Decode> decoders = {
      {"Auth", [](const nlohmann::json& v) { deserialize_auth(v); }},
      {"StudentDto", [](const nlohmann::json& v) { deserialize_student_dto(v); }},
      {"CentreDto", [](const nlohmann::json& v) { deserialize_centre_dto(v); }},
      {"SeatDto", [](const nlohmann::json& v) { deserialize_seat_dto(v); }},
      {"ChangeRequestDto", [](const nlohmann::json& v) { deserialize_change_request(v); }},
      {"UsernameCheckDto", [](const nlohmann::json& v) { deserialize_username_check(v); }},
      {"PackInfos", [](const nlohmann::json& v) { deserialize_pack_infos(v); }},
      {"PackDto", [](const nlohmann::json& v) { deserialize_pack_dto(v); }},
      {"CorrectionsDto", [](const nlohmann::json& v) { deserialize_corrections_dto(v); }},
      {"CheckInDto", [](const nlohmann::json& v) { deserialize_check_in(v); }},
  };
  struct Case {
    std::string record;
    std::string text;
    // The exact failure text, or "ok". Comparing whole messages pins which member is reported
    // first as well as the wording.
    std::string expected;
  };
  // Both pack fragments lack their closing brace, so a case can append options to the question or
  // a question list to the pack.
  const std::string pack_q =
      R"({"id":"q","question":"Q","examType":"UTME","examSubject":"Maths","examYear":"2019","questionType":"obj")";
  const std::string pack = R"({"packId":"p","exam":"jamb","subject":"Maths","version":"1","years":"2010-2020")";
  // A required member that is absent reads "missing field", while one that is present but null is
  // a type error. Unknown members are ignored. A wrong type is reported ahead of a missing member:
  // {"number":true} complains about the boolean, not the absent id. Integers must be written as
  // integers, so 120.0 and 3.0 fail, -5 passes, and 9223372036854775808, one above the int64
  // maximum, is an invalid value. When fullName and username are both wrong, fullName is reported
  // although it comes second in the text, because nlohmann::json keeps object keys sorted.
  const Case cases[] = {
      {"Auth", R"({"token":"t","student":null})", "invalid type: null, expected struct StudentDto"},
      {"Auth", R"({"student":)" + kStudent + "}", "missing field `token`"},
      {"StudentDto", R"({"id":"s1","username":"u1","firstName":"F","lastName":"L"})", "missing field `userName`"},
      {"StudentDto", R"({"id":"s1","userName":"u1","firstName":"F","lastName":"L","email":null,"extra":[1]})", "ok"},
      {"CentreDto", kCentre, "ok"},
      {"CentreDto", kCentre.substr(0, kCentre.size() - 1) + R"(,"seats":null})", "invalid type: null, expected a sequence"},
      {"CentreDto", kCentre.substr(0, kCentre.size() - 1) + R"(,"device":{"platform":"x"}})", "missing field `deviceId`"},
      {"CentreDto", kCentre.substr(0, kCentre.size() - 1) + R"(,"seats":[{"id":"a","number":1},{"number":2}]})",
       "missing field `id`"},
      {"SeatDto", R"({"id":"a","number":-3})", "ok"},
      {"SeatDto", R"({"id":"a","number":1,"practices":2.5})", "invalid type: floating point `2.5`, expected i64"},
      {"SeatDto", R"({"id":"a","number":"3"})", "invalid type: string \"3\", expected i64"},
      {"SeatDto", R"({})", "missing field `id`"},
      {"SeatDto", R"({"number":true})", "invalid type: boolean `true`, expected i64"},
      {"SeatDto", R"({"id":"a","username":5,"fullName":6,"number":1})", "invalid type: integer `6`, expected a string"},
      {"SeatDto", R"({"id":"a","number":1,"spellingRequest":null})", "ok"},
      {"ChangeRequestDto", R"({"id":"r","seatId":"s","kind":"spelling","status":"open"})", "missing field `createdAt`"},
      {"UsernameCheckDto", R"({"available":true,"exists":false,"hasActiveSeat":false})", "ok"},
      {"UsernameCheckDto", R"({"available":true,"hasActiveSeat":false})", "missing field `exists`"},
      {"PackInfos", "[]", "ok"},
      {"PackInfos", R"([{"packId":"p","exam":"jamb","subject":"s","version":"1","questions":120,"years":"y"}])",
       "missing field `sizeBytes`"},
      {"PackInfos", R"([{"exam":"jamb","subject":"s","questions":120,"years":"y","sizeBytes":1}])",
       "missing field `packId`"},
      {"PackInfos", R"([{"packId":"p","exam":"jamb","subject":"s","version":"1","questions":120.0,"years":"y","sizeBytes":1}])",
       "invalid type: floating point `120.0`, expected i64"},
      {"PackDto", pack + "}", "missing field `questions`"},
      {"PackDto", pack + R"(,"questions":[]})", "ok"},
      {"PackDto", pack + R"(,"questions":[)" + pack_q + "}]}", "ok"},
      {"PackDto", pack + R"(,"questions":[)" + pack_q + R"(,"options":null}]})", "invalid type: null, expected a sequence"},
      {"PackDto", pack + R"(,"questions":[{"id":"q","question":"Q","examType":"UTME","examSubject":"M","examYear":2019,"questionType":"obj"}]})",
       "invalid type: integer `2019`, expected a string"},
      {"CorrectionsDto", R"({})", "ok"},
      {"CorrectionsDto", R"({"questions":[{"id":"q"}]})", "ok"},
      {"CorrectionsDto", R"({"questions":[{"question":"q"}]})", "missing field `id`"},
      {"CorrectionsDto", R"({"questions":[{"id":"q","score":"4"}]})", "invalid type: string \"4\", expected f64"},
      {"CorrectionsDto", R"({"questions":null})", "invalid type: null, expected a sequence"},
      {"CorrectionsDto", "null", "invalid type: null, expected struct CorrectionsDto"},
      {"CheckInDto", kCheckIn + "}", "ok"},
      {"CheckInDto", kCheckIn + R"(,"student":null,"centre":null})", "ok"},
      {"CheckInDto", R"({"serverTime":"t","kind":"k","usageAckSeq":0})", "missing field `usageChainOk`"},
      {"CheckInDto", R"({"usageAckSeq":0,"usageChainOk":true})", "missing field `serverTime`"},
      {"CheckInDto", kCheckIn + R"(,"packs":null})", "invalid type: null, expected a sequence"},
      {"CheckInDto", R"({"serverTime":"t","kind":"k","usageAckSeq":-5,"usageChainOk":true})", "ok"},
      {"CheckInDto", R"({"serverTime":"t","kind":"k","usageAckSeq":3.0,"usageChainOk":true})",
       "invalid type: floating point `3.0`, expected i64"},
      {"CheckInDto", R"({"serverTime":"t","kind":"k","usageAckSeq":9223372036854775808,"usageChainOk":true})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"CheckInDto", R"({"kind":5,"usageAckSeq":0,"usageChainOk":true})", "invalid type: integer `5`, expected a string"},
      {"CheckInDto", kCheckIn + R"(,"theoryMarks":[{"clientSessionId":"c","questionId":"q","score":4}]})",
       "missing field `isCorrect`"},
      {"CheckInDto", kCheckIn + R"(,"otherResults":[)" + kRemote + R"(,"bySubject":[1]}]})", "ok"},
      {"CheckInDto", kCheckIn + R"(,"otherResults":[)" + kRemote + R"(,"exam":"JAMB"}]})",
       "unknown variant `JAMB`, expected one of `jamb`, `waec`, `ai`"},
      {"CheckInDto", kCheckIn + R"(,"otherResults":[{"id":"r1","at":"t","exam":"waec","total":1,"outOf":2,"minutes":3,"correct":1,"wrong":0,"unanswered":1,"theoryPending":0,"origin":"web"}]})",
       "missing field `subjects`"},
      {"CheckInDto", kCheckIn + R"(,"otherResults":[)" + kRemote.substr(0, kRemote.find(R"(,"origin")")) + "}]}",
       "missing field `origin`"},
      {"CheckInDto", kCheckIn + R"(,"otherResults":[)" + kRemote + R"(,"subjects":[{"name":"m"}]}]})",
       "missing field `score`"},
  };
  // Some cases append a member the fragment already holds, such as a second exam after kRemote's
  // "jamb". The nlohmann parser keeps the last duplicate, so the appended value is the one
  // decoded. Cases that cut kCentre by one character drop its closing brace to make room for
  // another member.
  for (const auto& c : cases) {
    // Many cases share a record and some share an expected text, so the trace names both the
    // record and the input.
    SCOPED_TRACE(c.record + " " + c.text);
    EXPECT_EQ(outcome(decoders.at(c.record), c.text), c.expected);
  }
}

TEST(CloudRecords, AbsentMembersTakeTheirDefaults) {
  // kSeat holds only id and number, so everything else in the record must come from defaults: zero
  // for the count, empty for the optional name.
  const auto seat = deserialize_seat_dto(nlohmann::json::parse(kSeat));
  EXPECT_EQ(seat.practices, 0);
  EXPECT_FALSE(seat.username);
  // The appended subjects and exam replace kRemote's empty list and "jamb", since the last
  // duplicate wins in the parser. This gives one result with exam Ai and one subject, without
  // writing out a second full fragment.
  const auto check_in = deserialize_check_in(nlohmann::json::parse(
      kCheckIn + R"(,"otherResults":[)" + kRemote + R"(,"subjects":[{"name":"m","score":7}],"exam":"ai"}],)" +
      R"("theoryMarks":[{"clientSessionId":"c","questionId":"q","score":4,"isCorrect":true}]})"));
  EXPECT_FALSE(check_in.student);
  EXPECT_TRUE(check_in.packs.empty());
  // ASSERT rather than EXPECT, because the lines below index element 0 and would read past the end
  // of an empty vector.
  ASSERT_EQ(check_in.other_results.size(), 1u);
  EXPECT_EQ(check_in.other_results[0].exam, exam::ExamKind::Ai);
  // Only name and score were given, so the two remaining counts are 0.
  EXPECT_EQ(check_in.other_results[0].subjects[0], (PastSubject{"m", 7, 0, 0}));
  ASSERT_EQ(check_in.theory_marks.size(), 1u);
  // The text holds the integer 4. A floating-point member accepts it and yields 4.0, although an
  // integer member refuses 3.0.
  EXPECT_EQ(check_in.theory_marks[0].score, 4.0);
  EXPECT_FALSE(check_in.theory_marks[0].reason);
  // An explicit null for answer is accepted because that member is optional, whereas the options
  // list is simply left out and becomes empty.
  const auto q = deserialize_pack_dto(nlohmann::json::parse(
      R"({"packId":"p","exam":"jamb","subject":"s","version":"1","years":"y","questions":[{"id":"q","question":"Q","examType":"T","examSubject":"S","examYear":"2019","questionType":"obj","answer":null}]})"));
  EXPECT_FALSE(q.questions[0].is_ai);
  EXPECT_TRUE(q.questions[0].options.empty());
  const auto corrections = deserialize_corrections_dto(nlohmann::json::parse(R"({"questions":[{"id":"q","score":4}]})"));
  // Comparing the whole record shows that every member other than id and score keeps its default
  // value.
  EXPECT_EQ(corrections.questions[0], (CorrectionDto{.id = "q", .score = 4.0}));
}

TEST(CloudRecords, ExamKindReadsOnlyItsThreeTexts) {
  EXPECT_EQ(exam_kind_variant("waec"), exam::ExamKind::Waec);
  // A kind may be a plain string or an object with exactly one key whose value is null. Zero or
  // two keys fail before any name is looked at, an unknown key fails as an unknown variant, and
  // {"jamb":1} fails because the value under the key must be null.
  const std::pair<std::string, std::string> cases[] = {
      {R"("jamb")", "ok"},
      {R"({"waec":null})", "ok"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"jamb":null,"waec":null})", "invalid value: map, expected map with a single key"},
      {R"({"x":null})", "unknown variant `x`, expected one of `jamb`, `waec`, `ai`"},
      {R"({"jamb":1})", "invalid type: integer `1`, expected unit"},
      {"5", "invalid type: integer `5`, expected string or map"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome([](const nlohmann::json& v) { json::from_value<exam::ExamKind>(v); }, text), expected);
  }
  try {
    // Matching is case-sensitive, so "Jamb" is refused with the same message that decoding gives.
    exam_kind_variant("Jamb");
    FAIL();
  } catch (const json::DecodeError& e) {
    EXPECT_STREQ(e.what(), "unknown variant `Jamb`, expected one of `jamb`, `waec`, `ai`");
  }
}

TEST(CloudRecords, StoredSettingsWriteEveryMemberInOrder) {
  // The service spells the member userName, but the stored form writes username. An absent email
  // is written as null rather than left out, so the stored object has a fixed set of members in a
  // fixed order.
  const auto student = deserialize_student_dto(nlohmann::json::parse(kStudent));
  EXPECT_EQ(serialize_me(me_from_student(student)),
            R"({"id":"s1","username":"u1","firstName":"F","lastName":"L","email":null})");
  const auto centre = deserialize_centre_dto(nlohmann::json::parse(kCentre));
  // kCentre has neither a pause time nor a device, and both still appear, as null.
  EXPECT_EQ(serialize_centre_stored(centre_stored_from_dto(centre)),
            R"({"id":"c1","name":"N","state":"S","phone":"P","ownerUsername":"o1","pausedAt":null,"deviceId":null})");
  // The stored record is flat: it keeps only the id from the nested device view.
  auto linked = centre;
  linked.device = DeviceViewDto{.device_id = "m1"};
  EXPECT_EQ(centre_stored_from_dto(linked).device_id, "m1");
  const Me odd{"i", "a\"\\/\x01\xc3\xa9\n\t", "F", "L", "e@x"};
  EXPECT_EQ(serialize_me(odd),
            "{\"id\":\"i\",\"username\":\"a\\\"\\\\/\\u0001\xc3\xa9\\n\\t\",\"firstName\":\"F\",\"lastName\":\"L\","
            "\"email\":\"e@x\"}");
}

TEST(CloudRecords, StoredMeIsReadStrictlyFromText) {
  const Me me{"s1", "u1", "F", "L", std::nullopt};
  // Whitespace on either side of the object is allowed, and writing then reading gives back an
  // equal record.
  EXPECT_EQ(parse_me(" \n" + serialize_me(me) + "\r\n\t"), me);
  // The service's spelling userName does not stand in for username here. A repeated id is refused,
  // which a detour through nlohmann::json could not notice, since that parser silently keeps the
  // last value.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"s1","userName":"u1","firstName":"F","lastName":"L"})", "missing field `username`"},
      {R"({"id":"s1","id":"s2","username":"u1","firstName":"F","lastName":"L"})", "duplicate field `id`"},
  };
  for (const auto& [text, expected] : cases) {
    try {
      parse_me(text);
      // ADD_FAILURE lets the loop go on to the next text, where FAIL would leave the test.
      ADD_FAILURE() << text;
    } catch (const json::DecodeError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
  // Anything but whitespace after the object is an error, even when the object itself is complete.
  EXPECT_THROW(parse_me(serialize_me(me) + " x"), json::DecodeError);
}

}  // namespace
}  // namespace zelto::cloud
