// The learner exam routes through the server: a whole exam from start to results with the exact
// reply forms, the ownership guard, and the 400 texts of refused steps.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/repo.h"
#include "learner/server_fixture.h"
#include "packs/packs.h"
#include "state.h"
#include "util/time.h"

namespace zelto::server {
namespace {

using namespace std::chrono_literals;
using testing::json_of;
using testing::keys_of;
using testing::LearnerServerTest;

// One list serves the replies to a start, a read and a submit, so these three must keep the same
// shape. It is compared in order with what keys_of returns, so a member added, dropped or moved
// fails the test.
const std::vector<std::string> kViewKeys = {
    "id",           "config",   "questions",   "answers",
    "typed",        "current",  "startedAt",   "durationSec",
    "remainingSec", "status",   "submittedAt", "result",
    "displayName",  "username", "seatId",      "correctionsNeedInternet",
    "seq"};

// Every test starts with a Biology pack in the store and one learner signed in, and begins its own
// exam. The helpers return raw replies or take raw JSON, so a test can check exact bytes and send
// bodies that the rules refuse.
class ExamHttpTest : public LearnerServerTest {
 protected:
  // Belongs to ada.obi on seat-7, the default of sign_in. A request that leaves it out goes
  // without an Authorization header.
  std::string token;

  void SetUp() override {
    // The base must run first: sign_in posts through the client it creates and needs the seat and
    // PIN it stores.
    LearnerServerTest::SetUp();
    store_jamb("Biology", 3, "bio-");
    token = sign_in();
  }

  testing::HttpReply start() {
    return post("/api/sessions", R"({"exam":"jamb","subjects":["Biology"]})", token);
  }
  // EXPECT is used because ASSERT returns without a value and so needs a void function. After a
  // refused start the missing id is a JSON null, whose conversion to a string throws and ends the
  // test.
  std::string start_id() {
    const auto reply = start();
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json_of(reply)["id"];
  }
  testing::HttpReply answer(const std::string& id, const std::string& body) {
    return post("/api/sessions/" + id + "/answer", body, token);
  }
  // The message is pasted in without JSON escaping, so it must hold no quotes or backslashes. The
  // result is compared with the whole body, so member order and spacing count too.
  static std::string bad_request(const std::string& message) {
    return R"({"code":"BAD_REQUEST","error":")" + message + R"("})";
  }
};

TEST_F(ExamHttpTest, WholeExamFromStartToResults) {
  const auto started = start();
  ASSERT_EQ(started.status, 200) << started.body;
  EXPECT_EQ(keys_of(started.body), kViewKeys);
  const auto view = json_of(started);
  const std::string id = view["id"];
  EXPECT_EQ(view["seatId"], "seat-7");
  EXPECT_EQ(view["username"], "ada.obi");
  EXPECT_EQ(view["displayName"], "Ada Obi");
  EXPECT_EQ(view["status"], "in_progress");
  // The id is taken from the view, so the test does not depend on the order of the questions in
  // the paper.
  const std::string first = view["questions"][0]["id"];

  EXPECT_EQ(json_of(get("/api/session", token))["id"], id);
  EXPECT_EQ(keys_of(get("/api/sessions/" + id, token).body), kViewKeys);

  // The exact member list also proves that an open exam's question goes out without a member that
  // gives the right option away.
  const auto question = get("/api/sessions/" + id + "/q/" + first, token);
  EXPECT_EQ(keys_of(question.body),
            (std::vector<std::string>{"id", "subject", "kind", "text", "options", "imageUrl"}));

  const auto answered =
      answer(id, R"({"questionId":")" + first + R"(","option":2,"typed":null,"current":1})");
  // The test clock has not moved since the start, so the full 1800 seconds remain. The text
  // comparison also fixes the form 1800.0, with its decimal.
  EXPECT_EQ(answered.body, R"({"ok":true,"remainingSec":1800.0,"timeUp":false})");

  EXPECT_EQ(post("/api/sessions/" + id + "/goto", R"({"index":2})", token).body, R"({"ok":true})");
  // 100 of the 1800 seconds pass, which gives the 1700.0 that the heartbeat reports.
  clock.advance(100s);
  const auto beat = post("/api/heartbeat", std::nullopt, token);
  EXPECT_EQ(beat.body, R"({"ok":true,"remainingSec":1700.0,"serverTime":")" +
                           util::offset_time(clock.now()) + R"(","sessionId":")" + id + R"("})");

  // The answer set the position to 1 and the later move set it to 2, so 2 is what a reloaded page
  // must get.
  const auto reloaded = json_of(get("/api/sessions/" + id, token));
  EXPECT_EQ(reloaded["answers"][first], 2);
  EXPECT_EQ(reloaded["current"], 2);

  const auto submitted = post("/api/sessions/" + id + "/submit", std::nullopt, token);
  ASSERT_EQ(submitted.status, 200) << submitted.body;
  EXPECT_EQ(keys_of(submitted.body), kViewKeys);
  EXPECT_EQ(json_of(submitted)["status"], "submitted");
  EXPECT_FALSE(json_of(submitted)["result"].is_null());
  // Submitting again returns the same bytes as the first time, so a page that lost the reply can
  // repeat the request.
  EXPECT_EQ(post("/api/sessions/" + id + "/submit", std::nullopt, token).body, submitted.body);

  // A finished exam takes no answers, keeps its moves harmless and its questions readable.
  EXPECT_EQ(answer(id, R"({"questionId":")" + first + R"(","option":1})").body,
            bad_request("This exam has already been submitted."));
  EXPECT_EQ(post("/api/sessions/" + id + "/goto", R"({"index":0})", token).body, R"({"ok":true})");
  // The move to 0 was answered as done, yet the position is still the 2 from before the submit.
  EXPECT_EQ(json_of(get("/api/sessions/" + id, token))["current"], 2);
  EXPECT_EQ(get("/api/sessions/" + id + "/q/" + first, token).status, 200);

  EXPECT_EQ(get("/api/session", token).body, "null");
  EXPECT_EQ(json_of(post("/api/heartbeat", std::nullopt, token))["sessionId"], nullptr);

  const auto results = get("/api/results", token);
  ASSERT_EQ(results.status, 200) << results.body;
  // ordered_json keeps members as they were written, while the plain json of json_of sorts them by
  // name and would hide a change of order.
  const auto list = nlohmann::ordered_json::parse(results.body);
  ASSERT_EQ(list.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& item : list[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "at", "exam", "year", "subjects", "total",
                                            "outOf", "minutes", "username", "displayName", "seatId",
                                            "uploaded", "theoryPending", "origin", "competition"}));
  EXPECT_EQ(list[0]["id"], id);

  const auto result = get("/api/results/" + id, token);
  EXPECT_EQ(result.status, 200);
  EXPECT_FALSE(json_of(result)["result"]["corrections"].empty());
}

// The routes keep a question's highest-numbered choice and the highest-numbered position; a late
// copy is answered as done. The view gives the number to continue from.
TEST_F(ExamHttpTest, ALateCopyIsAnsweredAsDoneAndNotStored) {
  const auto id = start_id();
  // Builds an answer to bio-0 whose choice, position and number vary separately, so each call
  // below can set an old number against newer values.
  const auto numbered = [&](int option, int current, int seq) {
    return answer(id, R"({"questionId":"bio-0","option":)" + std::to_string(option) +
                          R"(,"typed":null,"current":)" + std::to_string(current) + R"(,"seq":)" +
                          std::to_string(seq) + "}");
  };
  // Number 2 is sent before number 1, so the next request plays the copy that arrives late.
  EXPECT_EQ(numbered(1, 1, 2).status, 200);
  // The reply is the same as for a stored answer. Only the view read below shows that choice 0 was
  // dropped.
  EXPECT_EQ(numbered(0, 0, 1).body, R"({"ok":true,"remainingSec":1800.0,"timeUp":false})");
  const auto move = [&](int index, int seq) {
    return post("/api/sessions/" + id + "/goto",
                R"({"index":)" + std::to_string(index) + R"(,"seq":)" + std::to_string(seq) + "}",
                token);
  };
  // Answers and moves share one run of numbers: the answer used 2, this move uses 3 and is kept,
  // and the move numbered 1 is ignored. The view then shows choice 1, position 2 and seq 3.
  EXPECT_EQ(move(2, 3).body, R"({"ok":true})");
  EXPECT_EQ(move(0, 1).body, R"({"ok":true})");
  auto view = json_of(get("/api/sessions/" + id, token));
  EXPECT_EQ(view["answers"]["bio-0"], 1);
  EXPECT_EQ(view["current"], 2);
  EXPECT_EQ(view["seq"], 3);
  // An older page numbers nothing: its request is kept as it comes.
  EXPECT_EQ(answer(id, R"({"questionId":"bio-0","option":4,"current":0})").status, 200);
  // The request without a number replaced choice 1 with 4 and position 2 with 0, but left seq at
  // 3, so a numbering page still continues from the right place.
  view = json_of(get("/api/session", token));
  EXPECT_EQ(view["answers"]["bio-0"], 4);
  EXPECT_EQ(view["current"], 0);
  EXPECT_EQ(view["seq"], 3);
  // A number must be an integer, as every number of the body.
  EXPECT_EQ(answer(id, R"({"questionId":"bio-0","option":1,"seq":1.5})").status, 422);
}

TEST_F(ExamHttpTest, GuardReadsTheStoreOnEveryRequest) {
  // The seat's practice count, read for this seat alone, is its entry of every seat's stats.
  const std::string id = start_id();
  ASSERT_EQ(post("/api/sessions/" + id + "/submit", std::nullopt, token).status, 200);
  const auto seat = json_of(get("/api/me", token))["seat"];
  const auto all = run(repo::seat_practice_stats(app.db));
  // Must be an ASSERT, because at() below throws when the seat has no entry.
  ASSERT_EQ(all.count("seat-7"), 1u);
  EXPECT_EQ(seat["practices"], all.at("seat-7").sessions);
  EXPECT_EQ(seat["lastPracticeAt"], all.at("seat-7").last_practice);

  // A change of mode by another program's connection takes effect on the very next request.
  auto other = db::Connection::open(app.db.path);
  // This write does not go through the server's own code, so a setting remembered from an earlier
  // request would show here as a 200.
  other.exec("UPDATE Setting SET value = 'personal' WHERE key = 'mode'");
  EXPECT_EQ(get("/api/me", token).status, 503);
  other.exec("UPDATE Setting SET value = 'centre' WHERE key = 'mode'");
  EXPECT_EQ(get("/api/me", token).status, 200);
  // The mode is centre again by now, so the 503 that follows comes from setupDone alone.
  other.exec("UPDATE Setting SET value = '0' WHERE key = 'setupDone'");
  EXPECT_EQ(post("/api/heartbeat", std::nullopt, token).status, 503);
}

TEST_F(ExamHttpTest, AnswerAfterTheTimeIsUpIsStoredAndSaysSo) {
  const auto id = start_id();
  // 1900 seconds is 100 past the 1800 allowed. The remaining time is reported as 0.0, not as -100.
  clock.advance(1900s);
  EXPECT_EQ(answer(id, R"({"questionId":"bio-1","option":4})").body,
            R"({"ok":true,"remainingSec":0.0,"timeUp":true})");
  EXPECT_EQ(json_of(get("/api/sessions/" + id, token))["answers"]["bio-1"], 4);
}

TEST_F(ExamHttpTest, RefusedStepsAnswer400WithTheRulesText) {
  const auto id = start_id();
  struct Case {
    const char* name;
    std::string target;
    // Without a body the case is sent as a GET, otherwise as a POST.
    std::optional<std::string> body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"option 5", "/answer", R"({"questionId":"bio-0","option":5})", "Not an option."},
      {"option -1", "/answer", R"({"questionId":"bio-0","option":-1})", "Not an option."},
      {"other letter case", "/answer", R"({"questionId":"BIO-0","option":1})",
       "That question is not in this exam."},
      {"question not in the paper", "/q/chem-1", std::nullopt,
       "That question is not in this exam."},
  };
  for (const auto& c : cases) {
    const auto target = "/api/sessions/" + id + c.target;
    const auto reply = c.body ? post(target, c.body, token) : get(target, token);
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(reply.body, bad_request(c.message)) << c.name;
  }
  // An empty object shows that no refused answer left an entry behind, not even under the misspelt
  // id.
  EXPECT_EQ(json_of(get("/api/sessions/" + id, token))["answers"], nlohmann::json::object());

  struct Start {
    std::string body;
    std::string message;
  };
  // A year longer than any pack's, which would be stored as sent.
  const std::string no_year =
      "No Biology questions are on this computer for that year. Download the questions first.";
  const auto with_year = [](std::size_t size) {
    return R"({"exam":"jamb","subjects":["Biology"],"year":")" + std::string(size, '9') + R"("})";
  };
  for (const auto& s :
       std::vector<Start>{{R"({"exam":"jamb","subjects":[]})", "Pick at least one subject."},
                          {R"({"exam":"jamb","subjects":["Chemistry"]})",
                           "Chemistry is not downloaded on this computer yet."},
                          {with_year(33), no_year},
                          {with_year(1'000'000), no_year}}) {
    const auto reply = post("/api/sessions", s.body, token);
    // One of the bodies holds a year of a million digits, so a failure prints only its first 80
    // characters.
    EXPECT_EQ(reply.status, 400) << s.body.substr(0, 80);
    EXPECT_EQ(reply.body, bad_request(s.message)) << s.body.substr(0, 80);
  }
  // The refused starts left the open exam open.
  EXPECT_EQ(json_of(get("/api/session", token))["id"], id);

  // The pack removed, as the desktop's removal does: rows reset and the cache forgotten.
  run(repo::reset_pack(app.db, packs::pack_id(exam::ExamKind::Jamb, "Biology")));
  state::forget_open_pack(app.live, packs::pack_id(exam::ExamKind::Jamb, "Biology"));
  // The open exam still lists bio-0, so the request passes the check that refused chem-1 and fails
  // only when the question itself is looked up. Hence the different text.
  EXPECT_EQ(get("/api/sessions/" + id + "/q/bio-0", token).body,
            bad_request("Question not on this computer."));
}

TEST_F(ExamHttpTest, SessionsBelongToTheirSeat) {
  const auto own = start_id();
  const auto other_token = sign_in("bola.ade", "Mozilla/5.0 (Windows NT 10.0)");
  const auto other =
      json_of(post("/api/sessions", R"({"exam":"jamb","subjects":["Biology"]})", other_token));
  const std::string theirs = other["id"];
  // Another seat's start neither replaces this seat's open exam nor ends its sign-in.
  EXPECT_EQ(json_of(get("/api/session", token))["id"], own);

  const std::string not_yours = R"({"code":"NOT_YOURS","error":"That exam is not yours."})";
  const std::string not_found = R"({"code":"NOT_FOUND","error":"Exam not found."})";
  struct Case {
    std::string target;
    bool post;
    long status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/api/sessions/" + theirs, false, 403, not_yours},
      {"/api/sessions/" + theirs + "/submit", true, 403, not_yours},
      {"/api/results/" + theirs, false, 403, not_yours},
      {"/api/sessions/nope", false, 404, not_found},
      {"/api/results/nope", false, 404, not_found},
  };
  for (const auto& c : cases) {
    const auto reply = c.post ? post(c.target, std::nullopt, token) : get(c.target, token);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
  // The owner's token reads the same address, so the 403 above came from ownership and not from
  // the exam's state.
  EXPECT_EQ(get("/api/sessions/" + theirs, other_token).status, 200);

  // Without a sign-in nothing about a session is confirmed or denied.
  EXPECT_EQ(get("/api/sessions/nope").status, 401);
  // A body that does not decode is refused before the guard, token or not.
  const auto no_question = post("/api/sessions/" + own + "/answer", R"({"option":1})");
  EXPECT_EQ(no_question.status, 422);
  // This refusal is not sent as JSON, so a client cannot expect the code and error members that
  // the 400, 403 and 404 replies carry.
  EXPECT_NE(no_question.header("content-type"), "application/json");
}

TEST_F(ExamHttpTest, CompetitionsForALearnerWithNone) {
  // An empty list is written as [], unlike /api/session, which answers null when no exam is open.
  EXPECT_EQ(get("/api/competitions", token).body, "[]");
  EXPECT_EQ(get("/api/results", token).body, "[]");
  const auto start = post("/api/competitions/c-9/start", std::nullopt, token);
  // An unknown competition is refused as a broken rule with 400, while an unknown exam id gets
  // 404.
  EXPECT_EQ(start.status, 400);
  EXPECT_EQ(start.body, bad_request("That competition is not on this computer."));
}

}  // namespace
}  // namespace zelto::server
