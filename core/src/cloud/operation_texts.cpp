/*
 * Keeps the GraphQL document of each operation in one table and completes it on request. The three
 * lookups by operation find their row by enumerator; operation_text then calls the row's selection
 * function, if it has one, and puts the result where the marker stands. The field lists are
 * shared, so a field added to one reaches every document that embeds it: the centre selection, for
 * instance, serves the centre operations and is also nested in the check-in's.
 */
#include "cloud/operation_texts.h"

namespace zelto::cloud {
namespace {

constexpr std::string_view kStudentFields = "id userName firstName lastName email";
constexpr std::string_view kPackFields = "packId exam subject version questions years sizeBytes";
constexpr std::string_view kDeviceFields = "deviceId machineLabel platform lastCheckInAt";
// The pieces are joined with nothing between them, so each needs its trailing space; without it
// "leftAt" and "spellingRequest" would merge into one field name.
constexpr std::string_view kSeatFields =
    "id number studentId username fullName className assignedAt assignedBy leftAt "
    "spellingRequest { id seatId kind requestedName reason status createdAt decidedAt } "
    "lastPracticeAt practices websitePassword";

// nested("packs", "packId exam") gives "packs { packId exam }". No space is added outside, so
// callers put their own separators between fields.
std::string nested(std::string_view name, std::string_view fields) {
  std::string out(name);
  out += " { ";
  out += fields;
  out += " }";
  return out;
}

// These wrappers give the constant lists the function signature that OperationRow::selection
// points to.
std::string seat_fields() { return std::string(kSeatFields); }
std::string student_fields() { return std::string(kStudentFields); }
std::string pack_fields() { return std::string(kPackFields); }

struct OperationRow {
  Operation op;
  std::string_view name;
  // "{}" marks where `selection` goes; every other brace is GraphQL's own.
  std::string_view text;
  // Null when the text is already complete. A function is stored because the centre and check-in
  // selections are assembled at run time, while the table itself is constexpr.
  std::string (*selection)();
  bool long_client;
};

// The one-letter variables are a contract with ops.cpp, which must send the same keys: "$u" and
// "$p" in the login text are filled from "u" and "p". Rows are found by enumerator, so their order
// need not follow the enum.
constexpr OperationRow kOperations[] = {
    {Operation::DesktopLogin, "desktopLogin",
     "mutation($u: String!, $p: String!) { desktopLogin(userName: $u, password: $p) { token student { {} } } }",
     student_fields, false},
    {Operation::Register, "register",
     "mutation($i: RegisterInput!) { register(input: $i) { token student { {} } } }", student_fields, false},
    {Operation::RequestPasswordReset, "requestPasswordReset",
     "mutation($e: String!) { requestPasswordReset(email: $e) { success } }", nullptr, false},
    {Operation::GetExamCorrections, "getExamCorrections",
     "query($s: String!) { getExamCorrections(sessionId: $s) { questions { id question options correctAnswer "
     "userAnswer isCorrect explanation examSubject imageUrl questionType score reason } } }",
     nullptr, true},
    {Operation::DesktopCheckIn, "desktopCheckIn",
     "mutation($i: DesktopCheckInInput!) { desktopCheckIn(input: $i) { {} } }", check_in_selection, true},
    {Operation::DesktopCatalogue, "desktopCatalogue", "query($d: String!) { desktopCatalogue(deviceId: $d) { {} } }",
     pack_fields, false},
    {Operation::DesktopPack, "desktopPack",
     "query($d: String!, $p: String!) { desktopPack(deviceId: $d, packId: $p) { packId exam subject version years "
     "questions { id question options answer explanation examType examSubject examYear questionType imageUrl isAI } } }",
     nullptr, true},
    {Operation::DesktopCentre, "desktopCentre", "query { desktopCentre { {} } }", centre_selection, false},
    {Operation::DesktopCentreCreate, "desktopCentreCreate",
     "mutation($i: CentreInput!) { desktopCentreCreate(input: $i) { {} } }", centre_selection, false},
    {Operation::DesktopCentreUpdate, "desktopCentreUpdate",
     "mutation($i: CentreInput!) { desktopCentreUpdate(input: $i) { {} } }", centre_selection, false},
    {Operation::DesktopCentreStop, "desktopCentreStop", "mutation($d: String!) { desktopCentreStop(deviceId: $d) }",
     nullptr, false},
    {Operation::DesktopPersonalStop, "desktopPersonalStop",
     "mutation($d: String!) { desktopPersonalStop(deviceId: $d) }", nullptr, false},
    {Operation::DesktopSeatsAssign, "desktopSeatsAssign",
     "mutation($d: String!, $r: [SeatAssignInput!]!) { desktopSeatsAssign(deviceId: $d, rows: $r) { {} } }",
     seat_fields, true},
    {Operation::DesktopUsernameCheck, "desktopUsernameCheck",
     "query($u: String!) { desktopUsernameCheck(username: $u) { available exists fullName hasActiveSeat problem } }",
     nullptr, false},
    {Operation::DesktopSeatChangeRequest, "desktopSeatChangeRequest",
     "mutation($s: String!, $k: String!, $n: String, $r: String) { desktopSeatChangeRequest(seatId: $s, kind: $k, "
     "requestedName: $n, reason: $r) { id seatId kind requestedName reason status createdAt decidedAt } }",
     nullptr, false},
    {Operation::DesktopSeatWebsitePassword, "desktopSeatWebsitePassword",
     "mutation($s: String!) { desktopSeatWebsitePassword(seatId: $s) { {} } }", seat_fields, false},
};

const OperationRow& row(Operation op) {
  for (const auto& r : kOperations) {
    if (r.op == op) return r;
  }
  return kOperations[0];  // unreachable: the table covers every enumerator
}

}  // namespace

// The result has no space at either end, so it can stand in a table row's braces or be passed to
// nested().
std::string centre_selection() {
  std::string out = "id name state phone ownerUsername createdAt pausedAt ";
  out += nested("device", kDeviceFields);
  out += ' ';
  out += nested("seats", kSeatFields);
  return out;
}

// Each part except the last ends in a space to keep it apart from the next. The centre part is
// itself a built selection, so devices and seats end up two levels deep.
std::string check_in_selection() {
  std::string out = "serverTime kind ";
  out += nested("student", kStudentFields) + ' ';
  out += nested("centre", centre_selection()) + ' ';
  out += nested("packs", kPackFields) + ' ';
  out += "results { clientSessionId serverSessionId } ";
  out += "theoryMarks { clientSessionId questionId score reason isCorrect subjectScores { subject score } } ";
  out += "otherResults { id at exam year subjects { name score right total } total outOf minutes correct wrong "
         "unanswered theoryPending origin } ";
  out += "usageAckSeq usageChainOk";
  return out;
}

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view operation_name(Operation op) { return row(op).name; }

bool uses_long_client(Operation op) { return row(op).long_client; }

std::string operation_text(Operation op) {
  const auto& r = row(op);
  std::string text(r.text);
  if (r.selection) {
    // A row with a selection function must contain the marker: without it find gives npos and
    // replace throws std::out_of_range. Only the first marker is filled. For the catalogue, "{ {}
    // }" becomes "{ packId exam subject version questions years sizeBytes }".
    const auto at = text.find("{}");
    text.replace(at, 2, r.selection());
  }
  return text;
}

}  // namespace zelto::cloud
