#pragma once
// The history of finished exams: local sessions as PastResult summaries, merged for the personal
// surface with the results the online account wrote elsewhere (RemoteExam rows), and the stored
// JSON form of those remote results.
// Thread contract: past_results and signed_in_account run on any runtime task (store reads on the
// read pool); the rest are pure functions.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/record.h"
#include "cloud/records.h"
#include "db/repo_competitions.h"
#include "db/repo_sessions.h"
#include "exam/config.h"
#include "util/json.h"

namespace zelto::exam {

namespace asio = boost::asio;

using cloud::PastSubject;
using cloud::RemoteExam;

struct PastResult {
  std::string id;
  std::string at;
  ExamKind exam = ExamKind::Jamb;
  std::optional<std::string> year;
  std::vector<PastSubject> subjects;
  std::int64_t total = 0;
  std::int64_t out_of = 0;
  std::int64_t minutes = 0;
  std::string username;
  std::string display_name;
  std::optional<std::string> seat_id;
  bool uploaded = false;
  std::int64_t theory_pending = 0;
  std::string origin;
  std::optional<std::string> competition;
  bool operator==(const PastResult&) const = default;
};

ZELTO_JSON_RECORD(PastResult, id, at, exam, year, subjects, total, (out_of, json::key("outOf")), minutes, username,
                  (display_name, json::key("displayName")), (seat_id, json::key("seatId")), uploaded,
                  (theory_pending, json::key("theoryPending")), origin, competition)

// The account's username and display name ("{first} {last}" trimmed) from the setting `me`; two
// empty texts when it is absent, unreadable or does not decode. Never fails.
struct AccountNames {
  std::string username;
  std::string display_name;
};
asio::awaitable<AccountNames> signed_in_account(App& app);

// The summary of a finished session; nothing when its configuration or result does not read.
std::optional<PastResult> past_result(const repo::SessionRow& row);
// max(1, minutes of the seconds used, rounded half away from zero); NaN gives 1.
std::int64_t minutes_used(double time_used_sec) noexcept;

// The newest finished sessions of the surface (and seat), at most max(limit, 0); for "me" without
// a seat merged with the stored remote results, newest `at` first (stable, so a local result
// stays ahead of a remote one with the same time). Store failures are thrown.
asio::awaitable<std::vector<PastResult>> past_results(App& app, std::optional<std::string> surface,
                                                      std::optional<std::string> seat_id, std::int64_t limit);

// The stored row of a remote result: its JSON has the 13 keys in declaration order.
repo::RemoteExamRow remote_exam_row(const RemoteExam& exam);
std::vector<repo::RemoteExamRow> remote_exam_rows(const std::vector<RemoteExam>& exams);
// A stored text read back under the record's rules; throws the JSON reader's error.
RemoteExam parse_remote_exam(std::string_view text);

}  // namespace zelto::exam
