// The rows of the exam, pack, admin lock, competition and live board groups, called as the
// window calls them: by name with a JSON argument object, through the frame.
#include <gtest/gtest.h>

#include "commands/frame.h"
#include "commands/table.h"
#include "commands_fixture.h"
#include "shell.h"
#include "window_stub.h"

namespace zelto::commands::testing {
namespace {

// Joins the exam engine's store to a Shell, so one test can go through the table while the data
// comes from the fixture's own app.
class CommandRowsTest : public CommandsTest {
 protected:
  shell::Shell shell;
  zelto::testing::WindowStub window;
  Context context{shell, window};

  void SetUp() override {
    store_jamb("English Language", 2, "e");
    // Until a booted app is stored, commands that need one only answer that the app is still
    // starting.
    run(shell::store_booted(shell, shell::Booted{"0.0.0.0:0", app_ptr}));
  }

  Answer call(std::string_view name, const std::string& args) {
    const Command* command = find_command(name);
    // A misspelt name throws and fails the test with that name, where using the null pointer would
    // crash the whole run.
    if (command == nullptr) throw std::runtime_error("no row " + std::string(name));
    return run(run_command(*command, context, nlohmann::json::parse(args)));
  }
};

TEST_F(CommandRowsTest, AnExamThroughTheTable) {
  EXPECT_EQ(call("exam_open", "{}").text, "null");
  // No account is signed in yet, and the same request succeeds once sign_in_me has run.
  EXPECT_EQ(call("exam_start",
                 R"({"config":{"surface":"learn","exam":"jamb","subjects":["English Language"]}})")
                .text,
            "Sign in first.");
  sign_in_me();
  const auto started = call(
      "exam_start", R"({"config":{"surface":"learn","exam":"jamb","subjects":["English Language"],)"
                    R"("competitionId":"c1","competitionName":"Cup"}})");
  ASSERT_TRUE(started.ok) << started.text;
  const auto view = parse(started.text);
  // The stored config is not the one sent in: the surface "learn" has become "me" and both
  // competition fields are gone, so a caller can't enter a desktop session into a competition.
  EXPECT_EQ(
      view["config"],
      parse(
          R"({"surface":"me","exam":"jamb","subjects":["English Language"],"year":null,"withTheory":false})"));
  const std::string id = view["id"];
  const std::string q = view["questions"][0]["id"];
  // The two ids form a piece of JSON without braces, so each call below can add its own fields to
  // it.
  const std::string ids = R"("sessionId":")" + id + R"(","questionId":")" + q + R"(")";
  // A negative option must reach the command's own rule and get its message; it is not an argument
  // error.
  EXPECT_EQ(call("exam_answer", "{" + ids + R"(,"option":-1})").text, "Not an option.");
  // The clock is manual and has not moved, so the full 1800 seconds remain. An explicit null for
  // typed is accepted like a missing key.
  EXPECT_EQ(call("exam_answer", "{" + ids + R"(,"option":1,"typed":null})").text,
            R"({"remainingSec":1800.0,"timeUp":false})");
  // An index below zero is no error, unlike a negative option.
  EXPECT_EQ(call("exam_goto", R"({"sessionId":")" + id + R"(","index":-1})").text, "null");
  const auto submitted = call("exam_submit", R"({"sessionId":")" + id + R"("})");
  ASSERT_TRUE(submitted.ok) << submitted.text;
  EXPECT_EQ(parse(submitted.text)["status"], "submitted");
  // Reading the result back must give exactly the text that submitting returned.
  EXPECT_EQ(call("exam_result", R"({"sessionId":")" + id + R"("})").text, submitted.text);
  EXPECT_EQ(parse(call("past_results", "{}").text).size(), 1u);
}

TEST_F(CommandRowsTest, OtherGroupsThroughTheTable) {
  // Nobody is signed in, and the answer is the bare code without a sentence around it.
  EXPECT_EQ(call("download_pack", R"({"packId":"jamb:English Language"})").text, "NEEDS_PASSWORD");
  EXPECT_EQ(
      call("list_packs", R"({"refresh":true})").text,
      R"([{"id":"jamb:English Language","exam":"jamb","subject":"English Language","years":"2019",)"
      R"("questions":2,"sizeMb":0.0,"status":"ready"}])");
  EXPECT_EQ(call("competition_create",
                 R"({"input":{"name":"Cup","exam":"ai","subjects":["English Language"]}})")
                .text,
            "A competition is JAMB or WAEC.");
  EXPECT_EQ(call("competitions", "{}").text, "[]");
  EXPECT_EQ(call("live", "{}").text, "[]");
  // A seat with no session is no error: the count of ended sessions is simply 0.
  EXPECT_EQ(call("end_learner", R"({"seatId":"s1"})").text, "0");
  EXPECT_EQ(call("centre_results", "{}").text, "[]");
  // The order matters from here on. The five-digit PIN is refused and not stored, so the lock
  // can't be turned on, and unlocking then succeeds with whatever PIN is given.
  EXPECT_EQ(call("set_admin_pin", R"({"pin":"12345"})").text, "The PIN is 4 digits.");
  EXPECT_EQ(call("set_lock_on", R"({"on":true})").text, "Set a PIN first.");
  EXPECT_EQ(call("lock_app", "{}").text, "null");
  EXPECT_EQ(call("unlock_app", R"({"pin":"0000"})").text, "true");
  EXPECT_EQ(call("remove_pack", R"({"packId":"jamb:English Language"})").text, "null");
  // Removing the only pack empties the catalogue again, which shows that the call above took
  // effect.
  EXPECT_EQ(call("exam_catalogue", "{}").text, R"({"aiExamYear":"2027","subjects":{},"years":{}})");
}

}  // namespace
}  // namespace zelto::commands::testing
