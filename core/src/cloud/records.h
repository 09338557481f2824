/*
 * Plain aggregates for cloud data, whose JSON form is set by the ZELTO_JSON_RECORD entries below
 * the structs rather than by the structs themselves. Small records nest in larger ones, so
 * decoding one check-in answer also decodes its student, centre, seats, packs, marks and past
 * results. Data goes from JSON through a deserialize function into a record, and a student or
 * centre can then be reduced to the form that is stored and written back as text.
 */
#pragma once
// The records the online service sends (accounts, centres, seats, packs, corrections, the
// check-in answer), the two records stored from them as settings (Me, CentreStored), and their
// decoders. Decoding is strict: a failure rejects the whole value with the reader's text.
// Thread contract: plain values and pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "exam/config.h"
#include "util/json.h"

namespace zelto::cloud {

// Holds the same data as Me, but its JSON key is userName where Me uses username, so the text of
// one is not valid input for the other.
struct StudentDto {
  std::string id;
  std::string user_name;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  bool operator==(const StudentDto&) const = default;
};

// The student is decoded as part of this record, so a malformed student rejects the token along
// with it.
struct Auth {
  std::string token;
  StudentDto student;
  bool operator==(const Auth&) const = default;
};

// The layout matters twice: me_from_student fills it by position, and the text serialize_me writes
// must stay readable by parse_me. Changing a key here changes the format of settings already
// stored.
struct Me {
  std::string id;
  std::string username;
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  bool operator==(const Me&) const = default;
};

// Of these fields only device_id is carried over into CentreStored.
struct DeviceViewDto {
  std::string device_id;
  std::optional<std::string> machine_label;
  std::optional<std::string> platform;
  // Times in these records stay text as received, so decoding does not notice a malformed one.
  std::optional<std::string> last_check_in_at;
  bool operator==(const DeviceViewDto&) const = default;
};

// The kind and status are plain text, not enums: a value the program does not know still decodes,
// and callers must be ready for it.
struct ChangeRequestDto {
  std::string id;
  std::string seat_id;
  std::string kind;
  std::optional<std::string> requested_name;
  std::optional<std::string> reason;
  std::string status;
  std::string created_at;
  std::optional<std::string> decided_at;
  bool operator==(const ChangeRequestDto&) const = default;
};

// The learner fields are optional, so a seat can be decoded with nobody in it. Code that reads
// them has to check each one, since nothing here ties them together.
struct SeatDto {
  std::string id;
  std::int64_t number = 0;
  std::optional<std::string> student_id;
  std::optional<std::string> username;
  std::optional<std::string> full_name;
  std::optional<std::string> class_name;
  std::optional<std::string> assigned_at;
  std::optional<std::string> assigned_by;
  std::optional<std::string> left_at;
  // Decoded in place with the seat: a malformed request rejects the seat, and with it the list or
  // centre that holds the seat.
  std::optional<ChangeRequestDto> spelling_request;
  std::optional<std::string> last_practice_at;
  // Reads as 0 when the service leaves it out, so 0 can mean either no practices or none reported.
  std::int64_t practices = 0;
  // centre_stored_from_dto drops the seats, so this password does not reach the stored centre
  // setting.
  std::optional<std::string> website_password;
  bool operator==(const SeatDto&) const = default;
};

// The full centre as received. Copies carry the whole seat list, which is one reason to pass it by
// reference.
struct CentreDto {
  std::string id;
  std::string name;
  std::string state;
  std::string phone;
  std::string owner_username;
  std::string created_at;
  std::optional<std::string> paused_at;
  // May be none, so test it before reading the device's id.
  std::optional<DeviceViewDto> device;
  std::vector<SeatDto> seats;
  bool operator==(const CentreDto&) const = default;
};

// The flags are decoded independently and nothing here checks that they agree with each other.
struct UsernameCheckDto {
  bool available = false;
  bool exists = false;
  std::optional<std::string> full_name;
  bool has_active_seat = false;
  std::optional<std::string> problem;
  bool operator==(const UsernameCheckDto&) const = default;
};

// The lasting part of a CentreDto, with the device flattened to its id. centre_stored_from_dto
// fills it by position, so a field added or moved here needs the same change there.
struct CentreStored {
  std::string id;
  std::string name;
  std::string state;
  std::string phone;
  std::string owner_username;
  std::optional<std::string> paused_at;
  std::optional<std::string> device_id;
  bool operator==(const CentreStored&) const = default;
};

// Here `questions` is a count, while PackDto uses the same JSON key for the list of questions
// itself; a text for one therefore cannot be read as the other.
struct PackInfoDto {
  std::string pack_id;
  std::string exam;
  std::string subject;
  std::string version;
  std::int64_t questions = 0;
  std::string years;
  std::int64_t size_bytes = 0;
  bool operator==(const PackInfoDto&) const = default;
};

// The question's year and type are text, so compare them as text and expect values outside a fixed
// set.
struct PackQuestionDto {
  std::string id;
  std::string question;
  std::vector<std::string> options;
  // A question without an answer still decodes; code that marks must handle the empty case.
  std::optional<std::string> answer;
  std::optional<std::string> explanation;
  std::string exam_type;
  std::string exam_subject;
  std::string exam_year;
  std::string question_type;
  std::optional<std::string> image_url;
  // The JSON key is isAI with both letters capital, which the camelCase pattern of the other keys
  // would not suggest. A missing key reads as false.
  bool is_ai = false;
  bool operator==(const PackQuestionDto&) const = default;
};

// The question list is marked json::required in the record entry, unlike the lists in
// CorrectionsDto and CheckInDto.
struct PackDto {
  std::string pack_id;
  std::string exam;
  std::string subject;
  std::string version;
  std::string years;
  std::vector<PackQuestionDto> questions;
  bool operator==(const PackDto&) const = default;
};

// Tolerates gaps: a missing question or examSubject becomes empty text instead of failing the
// whole set of corrections.
struct CorrectionDto {
  std::string id;
  std::string question;
  std::vector<std::string> options;
  std::optional<std::string> correct_answer;
  std::optional<std::string> user_answer;
  // A missing isCorrect also reads as false, so false alone does not prove that the answer was
  // marked wrong.
  bool is_correct = false;
  std::optional<std::string> explanation;
  std::string exam_subject;
  std::optional<std::string> image_url;
  std::optional<std::string> question_type;
  // None means no score was given, which is different from a score of 0.
  std::optional<double> score;
  std::optional<std::string> reason;
  bool operator==(const CorrectionDto&) const = default;
};

// The list sits under a `questions` key of an object; a bare JSON array is not accepted.
struct CorrectionsDto {
  std::vector<CorrectionDto> questions;
  bool operator==(const CorrectionsDto&) const = default;
};

// Pairs the session id used on this side with the one the service gave it.
struct ResultAckDto {
  std::string client_session_id;
  std::string server_session_id;
  bool operator==(const ResultAckDto&) const = default;
};

// Scores here may be fractional, whereas PastSubject holds whole numbers.
struct SubjectScoreDto {
  std::string subject;
  double score = 0;
  bool operator==(const SubjectScoreDto&) const = default;
};

// The session id and question id together say which answer the mark belongs to. Unlike in
// CorrectionDto, isCorrect has no default in the record entry.
struct TheoryMarkDto {
  std::string client_session_id;
  std::string question_id;
  double score = 0;
  std::optional<std::string> reason;
  bool is_correct = false;
  std::vector<SubjectScoreDto> subject_scores;
  bool operator==(const TheoryMarkDto&) const = default;
};

// Both right and total fall back to 0 when left out, so check total before dividing by it.
struct PastSubject {
  std::string name;
  std::int64_t score = 0;
  std::int64_t right = 0;
  std::int64_t total = 0;
  bool operator==(const PastSubject&) const = default;
};

// The exam is an enum, so a name outside the known variants fails this record and, through it, the
// whole check-in answer.
struct RemoteExam {
  std::string id;
  std::string at;
  // This initial value only serves objects built in code; the record entry gives no default for a
  // missing exam.
  exam::ExamKind exam = exam::ExamKind::Jamb;
  std::optional<std::string> year;
  std::vector<PastSubject> subjects;
  std::int64_t total = 0;
  std::int64_t out_of = 0;
  std::int64_t minutes = 0;
  std::int64_t correct = 0;
  std::int64_t wrong = 0;
  std::int64_t unanswered = 0;
  std::int64_t theory_pending = 0;
  std::string origin;
  bool operator==(const RemoteExam&) const = default;
};

// Student and centre are separate optionals, and nothing here checks that they match `kind` or
// that only one is present. Callers must test the one they need.
struct CheckInDto {
  std::string server_time;
  std::string kind;
  std::optional<StudentDto> student;
  std::optional<CentreDto> centre;
  std::vector<PackInfoDto> packs;
  std::vector<ResultAckDto> results;
  std::vector<TheoryMarkDto> theory_marks;
  std::vector<RemoteExam> other_results;
  std::int64_t usage_ack_seq = 0;
  bool usage_chain_ok = false;
  bool operator==(const CheckInDto&) const = default;
};

// An entry is a bare member where the JSON key equals its name, or a parenthesised one that adds a
// key, a default or a required mark. For example, (practices, or_default(0)) accepts a seat
// without practices and reads it as 0. A member added to a struct must be listed here as well to
// travel as JSON.
ZELTO_JSON_RECORD(StudentDto, id, (user_name, json::key("userName")), (first_name, json::key("firstName")),
                  (last_name, json::key("lastName")), email)
ZELTO_JSON_RECORD(Auth, token, student)
ZELTO_JSON_RECORD(Me, id, username, (first_name, json::key("firstName")), (last_name, json::key("lastName")), email)
ZELTO_JSON_RECORD(DeviceViewDto, (device_id, json::key("deviceId")), (machine_label, json::key("machineLabel")), platform,
                  (last_check_in_at, json::key("lastCheckInAt")))
ZELTO_JSON_RECORD(ChangeRequestDto, id, (seat_id, json::key("seatId")), kind, (requested_name, json::key("requestedName")),
                  reason, status, (created_at, json::key("createdAt")), (decided_at, json::key("decidedAt")))
ZELTO_JSON_RECORD(SeatDto, id, number, (student_id, json::key("studentId")), username, (full_name, json::key("fullName")),
                  (class_name, json::key("className")), (assigned_at, json::key("assignedAt")),
                  (assigned_by, json::key("assignedBy")), (left_at, json::key("leftAt")),
                  (spelling_request, json::key("spellingRequest")), (last_practice_at, json::key("lastPracticeAt")),
                  (practices, json::or_default(std::int64_t{0})), (website_password, json::key("websitePassword")))
ZELTO_JSON_RECORD(CentreDto, id, name, state, phone, (owner_username, json::key("ownerUsername")),
                  (created_at, json::key("createdAt")), (paused_at, json::key("pausedAt")), device, seats)
ZELTO_JSON_RECORD(UsernameCheckDto, available, exists, (full_name, json::key("fullName")),
                  (has_active_seat, json::key("hasActiveSeat")), problem)
ZELTO_JSON_RECORD(CentreStored, id, name, state, phone, (owner_username, json::key("ownerUsername")),
                  (paused_at, json::key("pausedAt")), (device_id, json::key("deviceId")))
ZELTO_JSON_RECORD(PackInfoDto, (pack_id, json::key("packId")), exam, subject, version, questions, years,
                  (size_bytes, json::key("sizeBytes")))
ZELTO_JSON_RECORD(PackQuestionDto, id, question, options, answer, explanation, (exam_type, json::key("examType")),
                  (exam_subject, json::key("examSubject")), (exam_year, json::key("examYear")),
                  (question_type, json::key("questionType")), (image_url, json::key("imageUrl")),
                  (is_ai, json::key("isAI"), json::or_default(false)))
ZELTO_JSON_RECORD(PackDto, (pack_id, json::key("packId")), exam, subject, version, years, (questions, json::required))
ZELTO_JSON_RECORD(CorrectionDto, id, (question, json::or_default(std::string())), options,
                  (correct_answer, json::key("correctAnswer")), (user_answer, json::key("userAnswer")),
                  (is_correct, json::key("isCorrect"), json::or_default(false)), explanation,
                  (exam_subject, json::key("examSubject"), json::or_default(std::string())), (image_url, json::key("imageUrl")),
                  (question_type, json::key("questionType")), score, reason)
ZELTO_JSON_RECORD(CorrectionsDto, questions)
ZELTO_JSON_RECORD(ResultAckDto, (client_session_id, json::key("clientSessionId")),
                  (server_session_id, json::key("serverSessionId")))
ZELTO_JSON_RECORD(SubjectScoreDto, subject, score)
ZELTO_JSON_RECORD(TheoryMarkDto, (client_session_id, json::key("clientSessionId")), (question_id, json::key("questionId")),
                  score, reason, (is_correct, json::key("isCorrect")), (subject_scores, json::key("subjectScores")))
ZELTO_JSON_RECORD(PastSubject, name, score, (right, json::or_default(std::int64_t{0})),
                  (total, json::or_default(std::int64_t{0})))
ZELTO_JSON_RECORD(RemoteExam, id, at, exam, year, (subjects, json::required), total, (out_of, json::key("outOf")), minutes, correct, wrong,
                  unanswered, (theory_pending, json::key("theoryPending")), origin)
ZELTO_JSON_RECORD(CheckInDto, (server_time, json::key("serverTime")), kind, student, centre, packs, results,
                  (theory_marks, json::key("theoryMarks")), (other_results, json::key("otherResults")),
                  (usage_ack_seq, json::key("usageAckSeq")), (usage_chain_ok, json::key("usageChainOk")))

// Decoders of generic values (an answer's root field): a failure throws json::DecodeError
// carrying the reader's text.
StudentDto deserialize_student_dto(const nlohmann::json& value);
Auth deserialize_auth(const nlohmann::json& value);
CentreDto deserialize_centre_dto(const nlohmann::json& value);
SeatDto deserialize_seat_dto(const nlohmann::json& value);
// Takes a JSON array; one bad seat rejects the entire list, so there is no partial result.
std::vector<SeatDto> deserialize_seats(const nlohmann::json& value);
// An empty result is a valid outcome and not an error; failures are thrown.
std::optional<DeviceViewDto> deserialize_device_view(const nlohmann::json& value);
ChangeRequestDto deserialize_change_request(const nlohmann::json& value);
UsernameCheckDto deserialize_username_check(const nlohmann::json& value);
// As with the seats, one bad entry rejects the whole list.
std::vector<PackInfoDto> deserialize_pack_infos(const nlohmann::json& value);
PackDto deserialize_pack_dto(const nlohmann::json& value);
CorrectionsDto deserialize_corrections_dto(const nlohmann::json& value);
CheckInDto deserialize_check_in(const nlohmann::json& value);
// "unknown variant `{text}`, expected one of `jamb`, `waec`, `ai`" for any other text.
exam::ExamKind exam_kind_variant(std::string_view text);

// The stored setting `me`: exactly one JSON value, members in text order, repeated keys refused.
Me parse_me(std::string_view text);
// Compact JSON in declaration order; nothing is left out (an absent optional is null).
std::string serialize_me(const Me& me);
std::string serialize_centre_stored(const CentreStored& centre);

// The student's user_name becomes Me's username; the other fields keep their names.
Me me_from_student(const StudentDto& student);
CentreStored centre_stored_from_dto(const CentreDto& centre);

}  // namespace zelto::cloud

