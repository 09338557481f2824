#pragma once
// The check-in: the one exchange that carries this computer's waiting results and usage log to
// the online service, and the applying of its answer to the local store.
// Thread contract: check_in and apply_check_in run on any runtime task; the App's check-in lock
// serialises every check-in (and its apply), the token slot's lock is held only for a test, copy
// or clear; the request and the computer's name run on the store's blocking pool. The pure
// helpers are safe from any thread.
// Lifetime: the App must outlive every await; background_check_in keeps its own reference.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/record.h"
#include "cloud/records.h"
#include "db/repo_packs.h"
#include "db/repo_seats.h"
#include "db/repo_sessions.h"
#include "exam/mark.h"

namespace zelto::sync {

namespace asio = boost::asio;

inline constexpr std::string_view kNeedsPassword = "NEEDS_PASSWORD";
inline constexpr std::int64_t kMaxUsagePerCheckIn = 2000;
inline constexpr std::int64_t kMaxResultsPerCheckIn = 100;

// ---- the upload ----

struct AnswerUpload {
  std::string question_id;
  std::string answer;  // an option letter or the typed text
  bool operator==(const AnswerUpload&) const = default;
};

struct ScoreUpload {
  std::string subject;
  double score = 0;
  bool operator==(const ScoreUpload&) const = default;
};

struct ResultUpload {
  std::string client_session_id;
  std::optional<std::string> seat_id;
  exam::ExamKind exam = exam::ExamKind::Jamb;
  std::vector<std::string> subjects;
  std::optional<std::string> year;
  std::optional<std::string> exam_mode;  // WAEC only: "full" or "obj"
  std::string started_at;
  std::string submitted_at;
  std::int64_t time_spent_min = 0;
  std::vector<std::string> question_ids;
  std::vector<AnswerUpload> answers;
  std::vector<ScoreUpload> scores;
  bool operator==(const ResultUpload&) const = default;
};

// "A" for 0 … "E" for 4; the caller passes only indexes of that range.
std::string answer_letter(std::int64_t index);

// Whole minutes of the seconds used, rounded down; NaN gives 0, the ends of the range clamp.
std::int64_t time_spent_min(double time_used_sec) noexcept;

std::vector<ScoreUpload> upload_scores(const std::vector<exam::SubjectScore>& by_subject);

// The upload of a finished session; throws Error with the reason it cannot be uploaded (the JSON
// reader's message, or "no result"). An answers map with anything but option indexes 0–4 counts
// as unreadable, hence empty; typed texts that are blank are left out.
ResultUpload result_upload(const repo::SessionRow& row);

// One object per upload, keys in ascending order; "only when" members left out when absent.
nlohmann::json result_uploads_to_json(const std::vector<ResultUpload>& uploads);

// ---- the answer ----

struct CheckInReport {
  std::int64_t results_sent = 0;
  std::int64_t theory_marked = 0;
  std::int64_t seats_updated = 0;
  std::int64_t packs_with_updates = 0;
  bool operator==(const CheckInReport&) const = default;
};

// {"resultsSent":…,"theoryMarked":…,"seatsUpdated":…,"packsWithUpdates":…}, compact.
std::string serialize_check_in_report(const CheckInReport& report);

repo::SeatRow seat_row_from_dto(const cloud::SeatDto& seat);
std::vector<repo::SeatRow> seat_rows_from_dtos(const std::vector<cloud::SeatDto>& seats);

using LeftAtById = std::unordered_map<std::string, std::optional<std::string>>;
// The answer's seats with a leftAt whose stored seat is missing or has none: (id, fullName or
// ""), in the answer's order.
std::vector<std::pair<std::string, std::string>> seats_in_set(const std::vector<repo::SeatRow>& rows,
                                                              const LeftAtById& stored);

// The catalogue's packs as the store's catalogue entries, in order.
std::vector<repo::CatalogueEntry> catalogue_entries(const std::vector<cloud::PackInfoDto>& packs);

// Installed packs whose known latest version differs from the installed one.
std::int64_t count_packs_with_updates(const std::vector<repo::PackRow>& packs);

// Brings the store in line with the answer, step by step; the first store failure is thrown and
// what was written before it stays. Call it under the check-in lock.
asio::awaitable<CheckInReport> apply_check_in(App& app, const cloud::CheckInDto& answer);

// ---- the exchange ----

// Sends what waits and applies the answer, holding the check-in lock throughout. Fails with
// "NEEDS_PASSWORD" without a token, and also when the service refuses the token (the in-memory
// token is then dropped; the sealed setting stays). Sets the online flag only on success.
asio::awaitable<CheckInReport> check_in(App& app);

// Starts, detached on `executor`, the automatic check-in's rules followed by check_in; the
// outcome is only logged.
void background_check_in(std::shared_ptr<App> app, asio::any_io_executor executor);

}  // namespace zelto::sync
