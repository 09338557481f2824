#pragma once
// A core opened in a temporary folder, pointed (through the store's `apiEndpoint`) at a fake
// online service of its own, with helpers that fill the store with finished sessions and usage.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "cloud/fake_cloud.h"
#include "db/repo.h"
#include "exam/config.h"
#include "exam/mark.h"
#include "usage.h"

namespace zelto::testing {

class CheckInTest : public AppTest {
 protected:
  std::optional<FakeCloud> fake = FakeCloud::start();

  void SetUp() override {
    if (!fake) ZELTO_CANNOT_RUN(testing::kFakeCloudMissing);
    set("apiEndpoint", fake->graphql_url());
  }

  // A personal account "ada" with token "t1", held in the slot.
  void sign_in_personal() {
    fake->control_post("seed", {{"accounts", {{{"userName", "ada"}, {"firstName", "Ada"}, {"lastName", "Obi"},
                                               {"token", "t1"}}}}});
    hold_token("t1");
  }

  std::optional<std::string> token() {
    std::lock_guard lock(app->cloud_token_mutex);
    return app->cloud_token;
  }

  // Requests of the desktopCheckIn mutation the fake received, oldest first.
  nlohmann::json check_in_requests() { return fake->control_get("requests?operation=desktopCheckIn"); }

  void expect_no_failures() {
    const auto failures = fake->control_get("failures");
    EXPECT_EQ(failures, nlohmann::json::array()) << failures.dump(2);
  }

  static exam::ResultView simple_result(std::int64_t score = 5) {
    exam::ResultView result;
    result.by_subject = {{.name = "English", .right = 2, .total = 3, .score = score}};
    result.total = score;
    result.out_of = 100;
    result.correct = 2;
    result.wrong = 1;
    return result;
  }

  // A finished JAMB session of surface "me" without a seat.
  static repo::SessionRow finished_session(std::string id, std::string submitted_at,
                                           const exam::ResultView& result = simple_result()) {
    repo::SessionRow row;
    row.id = std::move(id);
    row.surface = "me";
    exam::ExamConfig config{.surface = "me", .exam = exam::ExamKind::Jamb, .subjects = {"English"}};
    row.config_json = exam::write_config(config);
    row.question_ids_json = R"(["q1","q2","q3"])";
    row.answers_json = R"({"q1":1,"q2":0})";
    row.typed_json = "{}";
    row.started_at = "2025-01-01T09:00:00+00:00";
    row.duration_sec = 3600;
    row.time_used_sec = 600;
    row.status = "submitted";
    row.submitted_at = std::move(submitted_at);
    row.result_json = exam::write_result(result);
    return row;
  }

  void insert(repo::SessionRow row) { run(repo::insert_session(app->db, std::move(row))); }

  // Sessions "s000", "s001", … submitted a minute apart, in that order.
  void insert_finished(int count) { run(insert_many(app->db, count)); }

  void log_usage(int count) { run(log_many(app->db, count, clock)); }

  std::int64_t unsent() { return run(repo::count_unsent_results(app->db)); }
  std::int64_t unacked() { return run(usage::count_unacked(app->db)); }

  std::vector<std::string> activity() {
    std::vector<std::string> out;
    for (const auto& line : run(repo::recent_activity(app->db, 50))) out.push_back(line.text);
    return out;
  }

 private:
  static std::string minute_text(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "2025-02-%02dT%02d:%02d:00+00:00", 1 + n / 1440, n / 60 % 24, n % 60);
    return text;
  }
  static boost::asio::awaitable<void> insert_many(const db::Db& db, int count) {
    for (int i = 0; i < count; ++i) {
      char id[8];
      std::snprintf(id, sizeof id, "s%03d", i);
      co_await repo::insert_session(db, finished_session(id, minute_text(i)));
    }
  }
  static boost::asio::awaitable<void> log_many(const db::Db& db, int count, const util::Clock& clock) {
    for (int i = 0; i < count; ++i)
      co_await usage::log_event(db, "sign_in", std::nullopt, std::nullopt, clock);
  }
};

}  // namespace zelto::testing
