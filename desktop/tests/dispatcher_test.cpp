/*
 * Checks how a command name and its JSON arguments are turned into an answer, using a shell in
 * which no app has been stored. That makes the order of checks visible: an unknown name is not
 * handled, bad arguments get their own message, and a correct call gets the start-up message.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include "commands/table.h"
#include "window_stub.h"

namespace zelto::shell {
namespace {

struct DispatcherTest : ::testing::Test {
  util::Runtime runtime{2, 1};
  Shell shell;
  testing::WindowStub window;
  // Declared last because it is built from the three members above, and so it is also destroyed
  // first.
  Dispatcher dispatcher{shell, window, runtime};

  // Invokes and waits for the answer; nothing when the name was not handled.
  std::optional<commands::Answer> invoke(std::string_view name, const std::string& args) {
    // The callback shares ownership of the promise, so it stays valid however late the answer
    // comes.
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto future = answer->get_future();
    const bool handled = invoke_handler(dispatcher, name, nlohmann::json::parse(args),
                                        [answer](commands::Answer a) { answer->set_value(a); });
    // For an unhandled name nobody sets the promise, and waiting on the future would block
    // forever.
    if (!handled) return std::nullopt;
    return future.get();
  }
};

TEST_F(DispatcherTest, TheTableHoldsEveryCommandOnce) {
  const auto table = commands::command_table();
  std::set<std::string_view> names;
  for (const auto& c : table) names.insert(c.name);
  EXPECT_EQ(table.size(), 54u);
  // A set drops duplicates, so equal sizes mean that no name occurs twice.
  EXPECT_EQ(names.size(), 54u);
  const auto* answer = commands::find_command("exam_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->keys,
            (commands::Keys{"sessionId", "questionId", "option", "typed", "current"}));
}

TEST_F(DispatcherTest, OnlyExactNamesAreHandled) {
  for (const auto* name : {"App_status", " app_status", "app_status ", "app", ""})
    EXPECT_FALSE(invoke(name, "{}").has_value()) << name;
  const auto answer = invoke("app_status", "{}");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "The app is still starting.");
}

TEST_F(DispatcherTest, ArgumentErrorsComeBeforeTheStartUpCheck) {
  EXPECT_EQ(invoke("unlock_app", "{}")->text,
            "invalid args `pin` for command `unlock_app`: command unlock_app missing required key "
            "pin");
  EXPECT_EQ(invoke("exam_goto", R"({"sessionId":"s","index":1.5})")->text,
            "invalid args `index` for command `exam_goto`: invalid type: floating point `1.5`, "
            "expected i64");
  // The three keys left out are optional, so this call passes the argument check and stops at the
  // next one.
  EXPECT_EQ(invoke("exam_answer", R"({"sessionId":"s","questionId":"q"})")->text,
            "The app is still starting.");
}

}  // namespace
}  // namespace zelto::shell
