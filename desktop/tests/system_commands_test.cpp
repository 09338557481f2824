/*
 * Sends named commands with JSON arguments through invoke_handler and checks both the answer text
 * and what reached the window stub. A test sets the stub's fields, calls invoke, which waits for
 * the answer, and then reads the stub's records. A command without a result answers with the JSON
 * text "null".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "dispatcher.h"
#include "platform/temp_folder.h"
#include "window_stub.h"

namespace zelto::shell {
namespace {

// The commands that need no core, called before it is open.
struct SystemCommandsTest : ::testing::Test {
  util::Runtime runtime{1, 1};
  Shell shell;
  testing::WindowStub window;
  // Built from references to the three members above, so it must stay declared after them; it is
  // then also destroyed before them.
  Dispatcher dispatcher{shell, window, runtime};
  testing::TempFolder folder;

  commands::Answer invoke(std::string_view name, const std::string& args) {
    // A promise cannot be copied, so the callback shares it through a pointer.
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto future = answer->get_future();
    EXPECT_TRUE(invoke_handler(dispatcher, name, nlohmann::json::parse(args),
                               [answer](commands::Answer a) { answer->set_value(a); }));
    // Blocks until the callback has delivered the answer, which makes each command synchronous for
    // the test.
    return future.get();
  }
};

TEST_F(SystemCommandsTest, OpenExternalTakesOnlyKnownSchemes) {
  // The first two fail because the scheme is matched without folding case or trimming the leading
  // space.
  for (const auto* url : {"HTTPS://zelto.ng", " https://zelto.ng", "ftp://x.org", "javascript:x"}) {
    const auto answer = invoke("open_external", nlohmann::json{{"url", url}}.dump());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Not a web address.") << url;
  }
  EXPECT_EQ(invoke("open_external", R"({"url":"mailto:help@zelto.ng"})").text, "null");
  // A single entry proves that the four refused addresses never reached the window.
  EXPECT_EQ(window.opened, std::vector<std::string>{"mailto:help@zelto.ng"});
}

TEST_F(SystemCommandsTest, SaveTextFileWritesTheChosenFile) {
  // No path is chosen yet, which stands for a cancelled dialog: the answer is false, not an error.
  EXPECT_EQ(invoke("save_text_file", R"({"suggestedName":"slips.txt","contents":"x"})").text,
            "false");
  window.chosen = folder.path() / "slips.txt";
  EXPECT_EQ(
      invoke("save_text_file", R"({"suggestedName":"slips.txt","contents":"Ada 1234\n"})").text,
      "true");
  std::ifstream in(*window.chosen);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "Ada 1234\n");
  EXPECT_EQ(window.proposed, (std::vector<std::string>{"slips.txt", "slips.txt"}));

  // The parent folder does not exist and is not created, so the system's own error text becomes
  // the answer.
  window.chosen = folder.path() / "missing" / "x.txt";
  const auto failed = invoke("save_text_file", R"({"suggestedName":"x","contents":""})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "No such file or directory");
}

TEST_F(SystemCommandsTest, PrintAndUpdates) {
  EXPECT_EQ(invoke("print_window", "{}").text, "false");
  window.printed = true;
  EXPECT_EQ(invoke("print_window", "{}").text, "true");
  // Both calls reached the window, including the one that answered false.
  EXPECT_EQ(window.prints, 2);
  EXPECT_EQ(invoke("check_update", "{}").text, "null");
  EXPECT_EQ(invoke("install_update", "{}").text, "Zelto is already up to date.");
  window.offer = UpdateOffer{"0.4.0", std::nullopt, "https://example.com/z", "sig"};
  EXPECT_EQ(invoke("check_update", "{}").text, R"({"version":"0.4.0","notes":null})");
  // The arguments name no version; what gets installed is the offer the window gives.
  EXPECT_EQ(invoke("install_update", "{}").text, "null");
  EXPECT_EQ(window.installed, std::vector<std::string>{"0.4.0"});
}

}  // namespace
}  // namespace zelto::shell
