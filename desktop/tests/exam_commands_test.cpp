/*
 * Runs the exam commands on a real store holding one English pack of three questions, and compares
 * their JSON and error texts exactly. The tests follow a session from start through answers and
 * time running out to submission, and check that a refused call leaves the stored session as it
 * was. The last fixture makes the disk refuse writes, to show how commands and the status report
 * it.
 */
#include "commands/exam_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/status.h"
#include "commands_fixture.h"
#include "db/refusing_vfs.h"
#include "exam/exam.h"

namespace zelto::commands::testing {
namespace {

using ::testing::HasSubstr;

class ExamCommandsTest : public CommandsTest {
 protected:
  void SetUp() override { store_jamb("English Language", 3, "e"); }

  // Carries competition fields on purpose: the session test expects a view config without them.
  static exam::ExamConfig english() {
    exam::ExamConfig config = jamb({"English Language"}, "learn");
    config.competition_id = "c1";
    config.competition_name = "Cup";
    return config;
  }
};

TEST_F(ExamCommandsTest, StartNeedsTheAccountAndLeavesTheOpenSessionOpen) {
  sign_in_me();
  const auto first = parse(exam_start(app, english()));
  // A profile that cannot be read counts as signed out. The refusal must come before the step that
  // closes the open session, so the first one is still open afterwards.
  run(repo::set_setting(app.db, "me", "not a profile"));
  EXPECT_EQ(error_of(exam_start(app, english())), "Sign in first.");
  EXPECT_EQ(parse(exam_open(app))["id"], first["id"]);
}

TEST_F(ExamCommandsTest, DesktopSessionFromStartToSubmit) {
  EXPECT_EQ(text(exam_open(app)), "null");
  sign_in_me();
  const auto view = parse(exam_start(app, english()));
  EXPECT_EQ(view["config"], parse(R"({"surface":"me","exam":"jamb","subjects":["English Language"],
                                      "year":null,"withTheory":false})"));
  EXPECT_EQ(view["username"], "ada");
  EXPECT_EQ(view["displayName"], "Ada Obi");
  EXPECT_EQ(view["seatId"], nullptr);
  const std::string id = view["id"];
  const std::string q = view["questions"][0]["id"];
  EXPECT_EQ(parse(exam_open(app))["id"], id);

  EXPECT_EQ(text(exam_question(app, id, q)),
            R"({"id":")" + q + R"(","subject":"English Language","kind":"obj","text":"Question )" +
                q + R"(","options":["one","two","three","four"],"imageUrl":null})");
  // The question has four options, so index 5 is out of range.
  EXPECT_EQ(error_of(exam_answer(app, id, q, 5, std::nullopt, std::nullopt)), "Not an option.");
  EXPECT_EQ(text(exam_answer(app, id, q, 1, std::nullopt, 2)),
            R"({"remainingSec":1800.0,"timeUp":false})");
  // A negative position raises no error, and the row's current position reads 0 at the end of the
  // test.
  run(exam_goto(app, id, -1));
  EXPECT_EQ(error_of(exam_question(app, id, "nope")), "That question is not in this exam.");

  // 1900 seconds pass the 1800 allowed, so the remaining time reads 0 and not -100. The call
  // without an option reports the time and keeps the earlier answer, as the submitted answers
  // show.
  advance(std::chrono::seconds(1900));
  EXPECT_EQ(text(exam_answer(app, id, q, std::nullopt, std::nullopt, std::nullopt)),
            R"({"remainingSec":0.0,"timeUp":true})");

  const auto submitted = parse(submit_exam(app_ptr, id));
  EXPECT_EQ(submitted["status"], "submitted");
  EXPECT_EQ(submitted["answers"], parse(R"({")" + q + R"(":1})"));
  // Corrections cover all three questions, although one was answered.
  EXPECT_EQ(submitted["result"]["corrections"].size(), 3u);
  EXPECT_EQ(text(exam_open(app)), "null");
  // Again: the stored result, no error.
  EXPECT_EQ(parse(submit_exam(app_ptr, id)), submitted);
  EXPECT_EQ(parse(exam_result(app, id)), submitted);
  EXPECT_EQ(error_of(exam_answer(app, id, q, 0, std::nullopt, std::nullopt)),
            "This exam has already been submitted.");
  // Unlike an answer, a move after submission raises no error; it is ignored and the position
  // stays 0.
  run(exam_goto(app, id, 2));
  EXPECT_EQ(row(id).current, 0);
  EXPECT_EQ(error_of(exam_result(app, "missing")), "Exam not found.");
  EXPECT_EQ(error_of(submit_exam(app_ptr, "missing")), "Exam not found.");
}

TEST_F(ExamCommandsTest, StartingAgainAutoSubmitsTheOpenSession) {
  sign_in_me();
  const std::string first = parse(exam_start(app, english()))["id"];
  // A config without subjects is refused before the open session is touched; only the valid start
  // below auto-submits it.
  exam::ExamConfig broken = english();
  broken.subjects = {};
  EXPECT_EQ(error_of(exam_start(app, broken)), "Pick at least one subject.");
  EXPECT_EQ(row(first).status, "in_progress");
  text(exam_start(app, english()));
  EXPECT_EQ(row(first).status, "auto_submitted");
}

// This test never calls sign_in_me: answering goes by session and question id, whereas exam_start
// needs the account.
TEST_F(ExamCommandsTest, LearnerSessionsAnswerFromTheDesktopToo) {
  const auto view = start_learner("s1", {"English Language"});
  EXPECT_EQ(text(exam_answer(app, view.id, view.questions[1].id, 2, std::nullopt, std::nullopt)),
            R"({"remainingSec":1800.0,"timeUp":false})");
}

TEST_F(ExamCommandsTest, CachedPicturesAreServedByTheLocalServer) {
  // A second App with its own store and port 8081, the port expected in the served address.
  App other(db::open_store(dir.file("other.db"), runtime.blocking()), "m", dir.path(), "test",
            crypto::Keys(exam::testing::test_key(1), exam::testing::test_key(2)), 8081, clock,
            random);
  struct Case {
    std::optional<std::string> address;
    std::optional<std::string> shown;
  };
  // Only the exact lower-case /assets/ prefix gets the local server's address. Another spelling, a
  // full URL and a missing address come back unchanged.
  const Case cases[] = {
      {"/assets/ab12.png", "http://127.0.0.1:8081/assets/ab12.png"},
      {"/Assets/ab12.png", "/Assets/ab12.png"},
      {"https://cdn.example/x.png", "https://cdn.example/x.png"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::local_asset_url(other, c.address), c.shown);
}

// Installed before the fixture's store opens, so every connection of it goes through the layer.
struct RefusingDiskFirst {
  zelto::testing::RefusingDisk disk;
};

// Bases are built from left to right and destroyed in reverse, so the disk layer exists before the
// fixture and outlasts it. Swapping them would break that order.
class StoreRefusesCommandsTest : protected RefusingDiskFirst, public ExamCommandsTest {};

TEST_F(StoreRefusesCommandsTest, AnAnswerTheDiskRefusedIsCodedAndTheStatusTellsWhy) {
  sign_in_me();
  set("mode", "personal");
  const auto view = parse(exam_start(app, english()));
  const std::string id = view["id"];
  const std::string q = view["questions"][0]["id"];
  // Null before the refusal, so the reason read later comes from the failed writes.
  EXPECT_EQ(parse(app_status(app))["storeRefuses"], nullptr);

  disk.refuse(true);
  EXPECT_EQ(error_of(exam_answer(app, id, q, 1, std::nullopt, std::nullopt)),
            "STORE_UNAVAILABLE: This computer can't save right now. Your answer will be sent again.");
  EXPECT_EQ(error_of(exam_goto(app, id, 2)),
            "STORE_UNAVAILABLE: This computer can't save right now. Your answer will be sent again.");
  // A rule is checked before anything is written, and keeps its own words.
  EXPECT_EQ(error_of(exam_answer(app, id, q, 5, std::nullopt, std::nullopt)), "Not an option.");
  // The status can still be read while writes are refused, which lets the page explain the
  // failure.
  const auto refused = parse(app_status(app))["storeRefuses"];
  EXPECT_EQ(refused["reason"], "disk_full");
  EXPECT_TRUE(refused["freeBytes"].is_number_integer());

  disk.refuse(false);
  // Sending the same answer again succeeds and the status returns to null. The row holds just
  // option 1, with no trace of the rejected option 5.
  EXPECT_EQ(error_of(exam_answer(app, id, q, 1, std::nullopt, std::nullopt)), "no error");
  EXPECT_EQ(parse(app_status(app))["storeRefuses"], nullptr);
  EXPECT_EQ(row(id).answers_json, R"({")" + q + R"(":1})");
}

}  // namespace
}  // namespace zelto::commands::testing
