/*
 * Runs the window commands straight from the command table, without a dispatcher, against a
 * FakeWindow. The test sets what the window will answer, call runs the command to its end on the
 * runtime, and the fake's lists show what reached the window. Those lists grow through a test, so
 * checks that nothing happened must come before the calls that add to them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/frame.h"
#include "commands/table.h"
#include "db/store_fixture.h"
#include "shell.h"
#include "util/error.h"

namespace zelto::testing {
namespace {

using nlohmann::json;

// Window services that answer as scripted and record what they were asked.
class FakeWindow final : public shell::WindowServices {
 public:
  // The text is taken by value so that it lives in the coroutine itself; a reference could outlast
  // the caller's string.
  boost::asio::awaitable<void> open_link(std::string url) override {
    opened.push_back(std::move(url));
    co_return;
  }
  boost::asio::awaitable<std::optional<std::filesystem::path>> save_dialog(
      std::string name) override {
    proposed.push_back(std::move(name));
    // An empty value stands for a cancelled dialog.
    co_return chosen;
  }
  boost::asio::awaitable<void> print_window() override {
    ++prints;
    co_return;
  }
  boost::asio::awaitable<std::optional<shell::UpdateOffer>> check_update() override {
    // Thrown inside the coroutine, so it reaches the command where it awaits the check, as a
    // failed fetch would.
    if (check_fails) throw Error("could not fetch the manifest");
    co_return offer;
  }
  boost::asio::awaitable<void> install_update(shell::UpdateOffer given) override {
    installed.push_back(given.version);
    co_return;
  }

  std::vector<std::string> opened;
  std::vector<std::string> proposed;
  std::optional<std::filesystem::path> chosen;
  int prints = 0;
  bool check_fails = false;
  std::optional<shell::UpdateOffer> offer;
  std::vector<std::string> installed;
};

// The core is never opened here: these commands do not need it.
class WindowCommandsTest : public ::testing::Test {
 protected:
  TempDir home;
  util::Runtime runtime{1, 1};
  shell::Shell shell;
  FakeWindow window;
  // Refers to the shell and window above, so it must come after them.
  commands::Context context{shell, window};

  // Waits for the command and returns its Answer, where a refusal shows as ok being false. The
  // name must be in the table, since the lookup result is dereferenced at once.
  commands::Answer call(std::string_view name, const json& args = json::object()) {
    return runtime.run_sync(commands::run_command(*commands::find_command(name), context, args));
  }
  // Opened as binary so the bytes are compared unchanged. A missing file also reads as an empty
  // text, so a test for an empty file must check that it exists.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(WindowCommandsTest, OpenExternalTakesFourKindsOfLink) {
  // The prefix is matched as written: capitals and a leading space are refused, and so is a
  // well-formed address of another scheme.
  for (std::string refused : {"HTTPS://example.com", " https://example.com", "ftp://example.com",
                              "javascript:alert(1)", "file:///etc/passwd"}) {
    const auto answer = call("open_external", {{"url", refused}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Not a web address.") << refused;
  }
  EXPECT_TRUE(window.opened.empty());
  for (std::string link :
       {"https://zelto.ng/help", "http://x.y", "mailto:help@zelto.ng", "tel:0800123"}) {
    EXPECT_EQ(call("open_external", {{"url", link}}).text, "null");
  }
  EXPECT_EQ(window.opened, (std::vector<std::string>{"https://zelto.ng/help", "http://x.y",
                                                     "mailto:help@zelto.ng", "tel:0800123"}));
}

TEST_F(WindowCommandsTest, SaveTextFile) {
  const auto path = home.path() / "slips.txt";
  window.chosen = path;
  EXPECT_EQ(
      call("save_text_file", {{"suggestedName", "slips.txt"}, {"contents", "Seat 1 \u2014 4821\n"}})
          .text,
      "true");
  // The dash is outside ASCII and must come back as the same UTF-8 bytes.
  EXPECT_EQ(read(path), "Seat 1 \u2014 4821\n");
  EXPECT_EQ(window.proposed, std::vector<std::string>{"slips.txt"});

  // Replaced whole, also by an empty text.
  EXPECT_EQ(call("save_text_file", {{"suggestedName", "a"}, {"contents", ""}}).text, "true");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(read(path), "");

  // Saving does not create missing folders; the system's error text becomes the answer.
  window.chosen = home.path() / "missing" / "x.txt";
  const auto failed = call("save_text_file", {{"suggestedName", "x.txt"}, {"contents", "x"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "No such file or directory");

  // A cancelled dialog gives "false" and writes nothing under the suggested name.
  window.chosen.reset();
  EXPECT_EQ(call("save_text_file", {{"suggestedName", "y.txt"}, {"contents", "x"}}).text, "false");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "y.txt"));

  // A missing argument comes back as an answer naming the key and the command, not as an
  // exception.
  EXPECT_EQ(call("save_text_file", {{"suggestedName", "y.txt"}}).text,
            "invalid args `contents` for command `save_text_file`: command save_text_file missing "
            "required key contents");
}

TEST_F(WindowCommandsTest, PrintWindow) {
  EXPECT_EQ(call("print_window").text, "null");
  EXPECT_EQ(window.prints, 1);
}

TEST_F(WindowCommandsTest, UpdatesBeforeTheCoreIsOpen) {
  EXPECT_EQ(call("check_update").text, "null");
  const auto up_to_date = call("install_update");
  EXPECT_FALSE(up_to_date.ok);
  EXPECT_EQ(up_to_date.text, "Zelto is already up to date.");

  window.offer = shell::UpdateOffer{"0.4.0", std::nullopt, "https://example.com/z.tar", "sig"};
  // Only the version and notes are passed on; the offer's address and signature stay out of the
  // answer. Absent notes appear as null.
  EXPECT_EQ(call("check_update").text, R"({"version":"0.4.0","notes":null})");
  window.offer->notes = "Faster sign-in.";
  EXPECT_EQ(call("check_update").text, R"({"version":"0.4.0","notes":"Faster sign-in."})");
  // The caller passes no version: the command asks the window for the current offer and installs
  // that.
  EXPECT_EQ(call("install_update").text, "null");
  EXPECT_EQ(window.installed, std::vector<std::string>{"0.4.0"});

  // The offer is still set, but a failed check hides it. install_update meets the same error
  // because it checks again, and the count of one below shows that nothing more was installed.
  window.check_fails = true;
  EXPECT_EQ(call("check_update").text, "could not fetch the manifest");
  EXPECT_EQ(call("install_update").text, "could not fetch the manifest");
  EXPECT_EQ(window.installed.size(), 1u);
}

}  // namespace
}  // namespace zelto::testing
