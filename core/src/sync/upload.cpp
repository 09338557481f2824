// The check-in's request: what waits in the store turned into the DesktopCheckInInput, sent
// under the check-in lock, and the answer handed to the apply step.
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <map>

#include "app/app.h"
#include "cloud/cloud.h"
#include "cloud/device.h"
#include "cloud/ops.h"
#include "exam/paper.h"
#include "sync/sync.h"
#include "usage.h"
#include "util/async.h"
#include "util/json.h"
#include "util/log.h"
#include "util/number.h"
#include "util/text.h"

namespace zelto::sync {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kOptionCount = 5;

// Option indexes 0–4 only: any other value could not be sent as a letter, so such a map is
// treated like one that does not read at all.
std::map<std::string, std::int64_t> chosen_options(std::string_view text) {
  std::map<std::string, std::int64_t> chosen;
  try {
    chosen = json::from_text<std::map<std::string, std::int64_t>>(text);
  } catch (const std::exception&) {
    return {};
  }
  for (const auto& [id, index] : chosen) {
    if (index < 0 || index >= kOptionCount) return {};
  }
  return chosen;
}

std::map<std::string, std::string> typed_texts(std::string_view text) {
  try {
    return json::from_text<std::map<std::string, std::string>>(text);
  } catch (const std::exception&) {
    return {};
  }
}

Json upload_json(const ResultUpload& upload) {
  Json answers = Json::array();
  for (const auto& a : upload.answers) answers.push_back({{"answer", a.answer}, {"questionId", a.question_id}});
  Json scores = Json::array();
  for (const auto& s : upload.scores) {
    scores.push_back({{"score", std::isfinite(s.score) ? Json(s.score) : Json(nullptr)}, {"subject", s.subject}});
  }
  // nlohmann::json keeps object keys in ascending byte order, the order the service expects.
  Json out = {
      {"clientSessionId", upload.client_session_id},
      {"exam", std::string(exam::json_text(upload.exam))},
      {"subjects", upload.subjects},
      {"startedAt", upload.started_at},
      {"submittedAt", upload.submitted_at},
      {"timeSpentMin", upload.time_spent_min},
      {"questionIds", upload.question_ids},
      {"answers", std::move(answers)},
      {"scores", std::move(scores)},
  };
  if (upload.seat_id) out["seatId"] = *upload.seat_id;
  if (upload.year) out["year"] = *upload.year;
  if (upload.exam_mode) out["examMode"] = *upload.exam_mode;
  return out;
}

struct CheckInInput {
  Json variables;
  std::int64_t last_usage_seq = 0;  // the highest entry number sent, 0 when none
};

// Reads what waits and builds the mutation's input. Store failures are thrown.
asio::awaitable<CheckInInput> check_in_input(App& app) {
  auto describe = [&app] {
    return cloud::device_input(app.keys, app.machine_id, cloud::device_name(), app.version, app.clock);
  };
  Json device = co_await util::blocking(app.db.blocking, std::move(describe));
  const auto usage_rows = co_await usage::unacked(app.db, kMaxUsagePerCheckIn);
  const auto sessions = co_await repo::unsent_sessions(app.db, kMaxResultsPerCheckIn);

  std::vector<ResultUpload> uploads;
  uploads.reserve(sessions.size());
  for (const auto& row : sessions) {
    try {
      uploads.push_back(result_upload(row));
    } catch (const std::exception& e) {
      log::warn(log::target::kSync, "result {} not uploadable: {}", row.id, e.what());
    }
  }
  CheckInInput input;
  input.variables = Json{
      {"device", std::move(device)},
      {"usage", Json::parse(usage::serialize_entry(usage_rows))},
      {"results", result_uploads_to_json(uploads)},
      {"packs", Json::array()},
  };
  if (!usage_rows.empty()) input.last_usage_seq = usage_rows.back().seq;
  co_return input;
}

asio::awaitable<void> run_background(std::shared_ptr<App> app) {
  co_await app::check_in_if_due(*app, check_in);
}

}  // namespace

std::string answer_letter(std::int64_t index) { return std::string(1, static_cast<char>('A' + index)); }

std::int64_t time_spent_min(double time_used_sec) noexcept {
  return util::saturating_i64(std::floor(time_used_sec / 60.0));
}

std::vector<ScoreUpload> upload_scores(const std::vector<exam::SubjectScore>& by_subject) {
  std::vector<ScoreUpload> out;
  out.reserve(by_subject.size());
  for (const auto& line : by_subject) out.push_back({line.name, static_cast<double>(line.score)});
  return out;
}

ResultUpload result_upload(const repo::SessionRow& row) {
  const exam::ExamConfig config = exam::read_config(row.config_json);
  std::optional<exam::ResultView> result;
  if (row.result_json) {
    try {
      result = exam::read_result(*row.result_json);
    } catch (const std::exception&) {
    }
  }
  if (!result) throw Error("no result");
  ResultUpload upload{
      .client_session_id = row.id,
      .seat_id = row.seat_id,
      .exam = config.exam,
      .subjects = config.subjects,
      .year = config.year,
      .exam_mode = std::nullopt,
      .started_at = row.started_at,
      .submitted_at = row.submitted_at.value_or(row.started_at),
      .time_spent_min = time_spent_min(row.time_used_sec),
      .question_ids = exam::read_question_ids(row.question_ids_json),
      .answers = {},
      .scores = upload_scores(result->by_subject),
  };
  if (config.exam == exam::ExamKind::Waec) upload.exam_mode = config.with_theory ? "full" : "obj";
  for (const auto& [id, index] : chosen_options(row.answers_json)) upload.answers.push_back({id, answer_letter(index)});
  for (const auto& [id, text] : typed_texts(row.typed_json)) {
    if (!util::trim(text).empty()) upload.answers.push_back({id, text});
  }
  return upload;
}

Json result_uploads_to_json(const std::vector<ResultUpload>& uploads) {
  Json out = Json::array();
  for (const auto& upload : uploads) out.push_back(upload_json(upload));
  return out;
}

asio::awaitable<CheckInReport> check_in(App& app) {
  auto held = co_await app.check_in_lock.lock();
  if (!app::is_signed_in(app)) throw Error(std::string(kNeedsPassword));
  try {
    auto client = co_await app::cloud_client(app);
    auto input = co_await check_in_input(app);
    const auto last_sent = input.last_usage_seq;
    auto send = [client = std::move(client), variables = std::move(input.variables)] {
      return cloud::send_check_in(client, variables);
    };
    cloud::CheckInDto answer = co_await util::blocking(app.db.blocking, std::move(send));
    // An entry counts as acknowledged only when this check-in carried it: the service names the
    // highest number it ever stored for this computer, which may lie beyond what was sent.
    answer.usage_ack_seq = std::min(answer.usage_ack_seq, last_sent);
    auto report = co_await apply_check_in(app, answer);
    app.online.store(true, std::memory_order_relaxed);
    co_return report;
  } catch (const cloud::CloudError& e) {
    if (e.code() != "UNAUTHENTICATED") throw;
    // Only the copy in memory goes: the sealed token stays for the next sign-in to replace.
    {
      std::lock_guard lock(app.cloud_token_mutex);
      app.cloud_token.reset();
    }
    throw Error(std::string(kNeedsPassword));
  }
}

void background_check_in(std::shared_ptr<App> app, asio::any_io_executor executor) {
  asio::co_spawn(std::move(executor), run_background(std::move(app)), asio::detached);
}

}  // namespace zelto::sync
