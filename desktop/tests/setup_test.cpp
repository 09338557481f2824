/*
 * Checks where the data folder lies and how setup opens the core into a Shell. Environment
 * variables are pointed at a temporary home for the length of a scope. The success case opens the
 * core once to store a closed local address, lets setup open the same folder again, and then waits
 * on booted_app. The failure case blocks the folder with a plain file and expects an Error and a
 * shell without an app.
 */
#include "setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>

#include "db/repo.h"
#include "lib.h"
#include "platform/temp_folder.h"
#include "util/log.h"

namespace zelto::shell {
namespace {

// Sets an environment variable for the test's duration.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable leaves old_ empty, so the destructor can tell it from one set to an empty
    // text.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer, so the name must outlive this object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A 127.0.0.1 port that refuses connections: bound once, then closed.
std::uint16_t closed_port() {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port; it is read before the acceptor closes on return.
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

TEST(DataFolderTest, FollowsTheDesktopDataHome) {
  testing::TempFolder home;
  {
    ScopedEnv data("XDG_DATA_HOME", home.path().string());
    EXPECT_EQ(data_folder(), home.path() / "com.kestrova.zelto.desktop");
  }
  // A relative XDG_DATA_HOME is ignored, so the folder falls back to .local/share under HOME.
  ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
  ScopedEnv user_home("HOME", home.path().string());
  EXPECT_EQ(data_folder(), home.path() / ".local/share/com.kestrova.zelto.desktop");
}

// Members are destroyed in reverse order: the shell goes before the runtime, and the temporary
// home goes last.
struct SetupTest : ::testing::Test {
  testing::TempFolder home;
  util::Runtime runtime{2, 2};
  platform::FileCredentialStore credentials{home.path() / "config"};
  Shell shell;
};

TEST_F(SetupTest, OpensTheCoreAndKeepsIt) {
  ScopedEnv data("XDG_DATA_HOME", home.path().string());
  const auto folder = data_folder();
  {
    // The boot task probes the stored service address: point it at a closed local port.
    lib::Environment env{runtime.blocking(), credentials};
    // This first open creates the database the setting is written to. It ends with the block,
    // before setup opens the same folder and port.
    auto first = runtime.run_sync(lib::open(folder, "0.3.0", 65516, env));
    runtime.run_sync(repo::set_setting(first.app->db, "apiEndpoint",
                                       "http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  }
  // Created after the first open, so that its ready line is not counted below.
  log::CaptureSink sink;
  setup(shell, runtime, credentials, folder, 65516, /*start_tasks=*/false);
  const auto app = runtime.run_sync(booted_app(shell));
  EXPECT_EQ(app->version, "0.3.0");
  EXPECT_EQ(app->data_dir, folder);
  // A second wait gives the same app, not a newly opened one.
  EXPECT_EQ(runtime.run_sync(booted_app(shell)), app);
  std::vector<std::string> ready;
  for (const auto& line : sink.lines())
    if (line.find("ready") != std::string::npos) ready.push_back(line);
  EXPECT_EQ(ready, std::vector<std::string>{
                       "INFO zelto_desktop_lib: Zelto Desktop 0.3.0 ready; local server "
                       "0.0.0.0:65516"});
}

TEST_F(SetupTest, AFailedOpenLeavesTheShellEmpty) {
  // A file where the data folder should be.
  const auto blocked = home.path() / "file";
  { std::ofstream(blocked) << "x"; }
  log::CaptureSink sink;
  try {
    setup(shell, runtime, credentials, blocked / "data", 65516, /*start_tasks=*/false);
    FAIL() << "setup succeeded";
  } catch (const Error& e) {
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("boot failed: ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(sink.lines().empty());
  // After a failed boot the wait ends with an Error instead of hanging.
  EXPECT_THROW(runtime.run_sync(booted_app(shell)), Error);
}

}  // namespace
}  // namespace zelto::shell
