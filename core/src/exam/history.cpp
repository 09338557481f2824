// The history of finished exams and the stored form of remote results.
#include "exam/history.h"

#include <algorithm>
#include <cmath>

#include "app/helpers.h"
#include "db/repo.h"
#include "exam/mark.h"
#include "util/log.h"
#include "util/number.h"

namespace zelto::exam {

// Reading the setting and decoding it fail separately, and both end in empty names, so
// past_results can still list results when the account is unreadable.
asio::awaitable<AccountNames> signed_in_account(App& app) {
  std::optional<std::string> text;
  try {
    text = co_await repo::get_setting(app.db, "me");
  } catch (const std::exception&) {
    // An unreadable account shows as none.
  }
  if (!text) co_return AccountNames{};
  try {
    const auto me = cloud::parse_me(*text);
    co_return AccountNames{me.username, app::full_name(me.first_name, me.last_name)};
  } catch (const std::exception&) {
    co_return AccountNames{};
  }
}

// The lower bound of 1 keeps very short sessions from showing 0 minutes: 20 seconds rounds to 0
// and becomes 1, while 90 seconds is 1.5 and becomes 2.
std::int64_t minutes_used(double time_used_sec) noexcept {
  return std::max<std::int64_t>(1, util::round_to_i64(time_used_sec / 60.0));
}

// A row without a result gives nothing, and so does one whose stored JSON fails to read. The
// exception stops here, so one bad row costs the history a single entry.
std::optional<PastResult> past_result(const repo::SessionRow& row) {
  if (!row.result_json) return std::nullopt;
  ExamConfig config;
  ResultView result;
  try {
    config = read_config(row.config_json);
    result = read_result(*row.result_json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  PastResult out{
      .id = row.id,
      .at = row.submitted_at.value_or(row.started_at),
      .exam = config.exam,
      .year = config.year,
      .subjects = {},
      .total = result.total,
      .out_of = result.out_of,
      .minutes = minutes_used(row.time_used_sec),
      .username = row.username.value_or(""),
      .display_name = row.display_name.value_or(""),
      .seat_id = row.seat_id,
      .uploaded = row.uploaded_at.has_value(),
      .theory_pending = result.theory_pending,
      .origin = "here",
      .competition = config.competition_name,
  };
  // Only the per-subject figures are carried over; the corrections in the result stay out of the
  // summary.
  for (const auto& line : result.by_subject) out.subjects.push_back({line.name, line.score, line.right, line.total});
  return out;
}

namespace {

// Takes the exam by value so its texts can be moved out. The names come from the signed-in account
// passed in, and uploaded is set to true for these entries.
PastResult remote_past_result(RemoteExam exam, const AccountNames& account) {
  return PastResult{
      .id = std::move(exam.id),
      .at = std::move(exam.at),
      .exam = exam.exam,
      .year = std::move(exam.year),
      .subjects = std::move(exam.subjects),
      .total = exam.total,
      .out_of = exam.out_of,
      .minutes = exam.minutes,
      .username = account.username,
      .display_name = account.display_name,
      .seat_id = std::nullopt,
      .uploaded = true,
      .theory_pending = exam.theory_pending,
      .origin = std::move(exam.origin),
      .competition = std::nullopt,
  };
}

}  // namespace

asio::awaitable<std::vector<PastResult>> past_results(App& app, std::optional<std::string> surface,
                                                      std::optional<std::string> seat_id, std::int64_t limit) {
  // A negative LIMIT means no limit to SQLite; none is what the caller asked for.
  limit = std::max<std::int64_t>(limit, 0);
  // Must be worked out before the query below, which moves surface and seat_id away.
  const bool merge_remote = surface == "me" && !seat_id;
  std::vector<PastResult> out;
  const auto rows = co_await repo::finished_sessions(app.db, std::move(surface), std::move(seat_id), limit);
  for (const auto& row : rows) {
    // The limit was applied to the rows before this, so skipped rows make the list shorter rather
    // than being replaced.
    if (auto entry = past_result(row)) out.push_back(std::move(*entry));
  }
  if (!merge_remote) co_return out;

  const auto account = co_await signed_in_account(app);
  // Each source is asked for the full limit, since the newest results may all lie in one of them.
  // With a limit of 20, up to 40 entries are sorted and then cut to 20.
  const auto texts = co_await repo::recent_remote_exams(app.db, limit);
  for (const auto& text : texts) {
    // Caught per text, so an unreadable remote result is logged and the rest are still merged.
    try {
      out.push_back(remote_past_result(parse_remote_exam(text), account));
    } catch (const std::exception& e) {
      log::warn(log::target::kExam, "remote exam unreadable: {}", e.what());
    }
  }
  // Times are compared as text, so the order is right only if both sources write them in one
  // format that sorts by time. Local entries were added first, which the stable sort relies on for
  // ties.
  std::stable_sort(out.begin(), out.end(), [](const PastResult& a, const PastResult& b) { return a.at > b.at; });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  co_return out;
}

// The id and time are stored beside the JSON as well as inside it; parse_remote_exam reads the
// JSON part back.
repo::RemoteExamRow remote_exam_row(const RemoteExam& exam) { return {exam.id, exam.at, json::to_text(exam)}; }

std::vector<repo::RemoteExamRow> remote_exam_rows(const std::vector<RemoteExam>& exams) {
  std::vector<repo::RemoteExamRow> out;
  out.reserve(exams.size());
  for (const auto& exam : exams) out.push_back(remote_exam_row(exam));
  return out;
}

RemoteExam parse_remote_exam(std::string_view text) { return json::from_text<RemoteExam>(text); }

}  // namespace zelto::exam
