// A centre whose disk refuses writes mid-exam: the exam routes answer 503 with "retry-after" and
// say the answer will be sent again, rule failures stay 400, the status tells why with the free
// space, and once writes go through again everything sent is stored and the notice is gone. A
// disk that fails reads is told as a read, and a store failure that does not pass keeps its 400
// or 500.

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "db/refusing_vfs.h"
#include "db/repo.h"
#include "learner/server_fixture.h"
#include "server/errors.h"
#include "server/exam_handlers.h"
#include "server/request.h"

namespace zelto::server {
namespace {

using testing::json_of;

class StoreRefusesHttpTest : protected testing::RefusingDiskFirst,
                             public testing::LearnerServerTest {
 protected:
  std::string token;
  std::string id;
  std::string first;

  void SetUp() override {
    LearnerServerTest::SetUp();
    store_jamb("Biology", 3, "bio-");
    token = sign_in();
    const auto started =
        post("/api/sessions", R"({"exam":"jamb","subjects":["Biology"]})", token);
    ASSERT_EQ(started.status, 200) << started.body;
    id = json_of(started)["id"];
    first = json_of(started)["questions"][0]["id"];
  }

  testing::HttpReply answer(int option) {
    return post("/api/sessions/" + id + "/answer",
                R"({"questionId":")" + first + R"(","option":)" + std::to_string(option) + "}",
                token);
  }

  std::optional<app::StoreRefusal> refusal() { return run(app::status(app)).store_refuses; }
};

TEST_F(StoreRefusesHttpTest, StoreFailuresAre503AndRulesStay400) {
  ASSERT_EQ(answer(1).status, 200);
  EXPECT_FALSE(refusal());

  disk.refuse(true);
  const std::string not_saved =
      R"({"code":"STORE_UNAVAILABLE","error":"The centre computer can't save right now. )";
  struct Case {
    std::string what;
    testing::HttpReply reply;
    std::string body;
  };
  const Case cases[] = {
      {"answer", answer(2), not_saved + R"(Your answer will be sent again."})"},
      {"move", post("/api/sessions/" + id + "/goto", R"({"index":2})", token),
       not_saved + R"(Try again in a moment."})"},
      {"submit", post("/api/sessions/" + id + "/submit", std::nullopt, token),
       not_saved + R"(Try again in a moment."})"},
      {"start", post("/api/sessions", R"({"exam":"jamb","subjects":["Biology"]})", token),
       not_saved + R"(Try again in a moment."})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, 503) << c.what << ": " << c.reply.body;
    EXPECT_EQ(c.reply.header("retry-after"), "2") << c.what;
    EXPECT_EQ(c.reply.body, c.body) << c.what;
  }
  const auto rule = answer(5);
  EXPECT_EQ(rule.status, 400);
  EXPECT_EQ(rule.body, R"({"code":"BAD_REQUEST","error":"Not an option."})");

  const auto told = refusal();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->reason, "disk_full");
  ASSERT_TRUE(told->free_bytes);
  EXPECT_GE(*told->free_bytes, 0);
  const auto status = nlohmann::json::parse(app::serialize_status(run(app::status(app))));
  EXPECT_EQ(status["storeRefuses"]["reason"], "disk_full");
  EXPECT_TRUE(status["storeRefuses"]["freeBytes"].is_number_integer());

  // Nothing refused was stored, and the exam is still open.
  auto row = run(repo::get_session(app.db, id));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "in_progress");
  EXPECT_EQ(nlohmann::json::parse(row->answers_json)[first], 1);

  disk.refuse(false);
  ASSERT_EQ(answer(2).status, 200);
  EXPECT_FALSE(refusal());
  row = run(repo::get_session(app.db, id));
  EXPECT_EQ(nlohmann::json::parse(row->answers_json)[first], 2);
}

TEST_F(StoreRefusesHttpTest, AReadTheDiskFailedIsToldAsARead) {
  const std::string not_read =
      R"({"code":"STORE_UNAVAILABLE","error":")" + std::string(kNotRead) + R"("})";
  // Each refused read follows a write, so no read connection still holds the pages it needs.
  ASSERT_EQ(answer(1).status, 200);
  disk.refuse_reads(true);
  const auto question = get("/api/sessions/" + id + "/q/" + first, token);
  EXPECT_EQ(question.status, 503) << question.body;
  EXPECT_EQ(question.header("retry-after"), "2");
  EXPECT_EQ(question.body, not_read);
  // An answer whose guard cannot read is not refused: the page sends it again.
  const auto refused = answer(2);
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.body, not_read);

  // The question's own read, past a guard that read before the disk failed.
  disk.refuse_reads(false);
  ASSERT_EQ(answer(3).status, 200);
  disk.refuse_reads(true);
  const http::fields headers;
  Request request(http::verb::get, "/api/sessions/" + id + "/q/" + first, headers, {});
  request.params = {{"id", id}, {"qid", first}};
  try {
    run(get_question(app, request));
    ADD_FAILURE() << "the question read through a failing disk";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 503);
    EXPECT_EQ(e.body().dump(), not_read);
  }
  disk.refuse_reads(false);
}

TEST_F(StoreRefusesHttpTest, AStoreFailureThatDoesNotPassKeepsItsReply) {
  exec("CREATE TABLE numbered (n INTEGER PRIMARY KEY)");
  struct Case {
    std::string what;
    std::string refusal;  // the trigger's body, which fails every change of the session
  };
  const Case cases[] = {
      {"constraint", "SELECT RAISE(ABORT, 'no changes');"},
      {"too big", "SELECT zeroblob(2000000000);"},
      {"mismatch", "INSERT INTO numbered (n) VALUES ('x');"},
  };
  for (const auto& c : cases) {
    exec("CREATE TRIGGER refuse BEFORE UPDATE ON Session BEGIN " + c.refusal + " END");
    const auto refused = answer(2);
    EXPECT_EQ(refused.status, 400) << c.what << ": " << refused.body;
    EXPECT_EQ(json_of(refused)["code"], "BAD_REQUEST") << c.what;
    const auto submitted = post("/api/sessions/" + id + "/submit", std::nullopt, token);
    EXPECT_EQ(submitted.status, 500) << c.what << ": " << submitted.body;
    EXPECT_EQ(json_of(submitted)["code"], "ERROR") << c.what;
    for (const auto* reply : {&refused, &submitted}) {
      EXPECT_EQ(reply->header("retry-after"), "") << c.what;
      EXPECT_EQ(json_of(*reply)["error"].get<std::string>().find("can't save"), std::string::npos)
          << c.what << ": " << reply->body;
    }
    exec("DROP TRIGGER refuse");
  }
  EXPECT_EQ(post("/api/sessions/" + id + "/submit", std::nullopt, token).status, 200);
}

}  // namespace
}  // namespace zelto::server
