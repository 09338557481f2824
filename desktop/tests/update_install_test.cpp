// Installing a signed update over a program and restarting it, with two small builds of a probe
// program in a temporary folder: the new build must be the one that runs, under the argv[0] it
// was started with; an install folder the user cannot write is refused before anything is read.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "minisign_keys.h"
#include "platform/temp_folder.h"

namespace zelto::shell {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Outcome {
  std::string output;
  int status = -1;
};

// Runs `program` as "zelto-desktop" with `env`, as user `uid` when given; its standard output.
Outcome run_as(const fs::path& program, const std::vector<std::string>& env,
               std::optional<uid_t> uid) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char name[] = "zelto-desktop";
    char* argv[] = {name, nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Outcome outcome;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) outcome.output.append(buffer, n);
  ::close(out[0]);
  ::waitpid(pid, &outcome.status, 0);
  return outcome;
}

class UpdateInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Readable by any user, so the program can also be run as one who may not write here.
    fs::permissions(folder.path(), fs::perms(0755));
    fs::copy_file(ZELTO_PROBE_OLD, program);
    fs::permissions(program, fs::perms(0755));
    const auto package = read_file(ZELTO_PROBE_NEW);
    write_file(folder.file("package"), package);
    write_file(folder.file("package.minisig"), keys.signature_file(package, true));
    write_file(folder.file("release.pub"), keys.public_file());
  }

  std::vector<std::string> install_env() const {
    return {"PROBE_PACKAGE=" + folder.file("package"),
            "PROBE_SIGNATURE=" + folder.file("package.minisig"),
            "PROBE_PUBLIC_KEY=" + folder.file("release.pub"), "ASAN_OPTIONS=detect_leaks=0"};
  }

  zelto::testing::TempFolder folder;
  fs::path program = folder.path() / "zelto-desktop";
  testing::Keys keys;
};

TEST_F(UpdateInstallTest, RestartRunsTheNewBuildUnderItsOwnName) {
  const auto outcome = run_as(program, install_env(), std::nullopt);
  EXPECT_EQ(outcome.output,
            "build old argv0 zelto-desktop\n"
            "build new argv0 zelto-desktop\n");
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0);
  EXPECT_EQ(read_file(program), read_file(ZELTO_PROBE_NEW));
  EXPECT_FALSE(fs::exists(program.string() + ".update"));
}

TEST_F(UpdateInstallTest, FolderTheUserCannotWriteIsRefusedFirst) {
  // Root may write anywhere, so then the program runs as the unprivileged "nobody"; otherwise the
  // folder is made read-only for its owner.
  std::optional<uid_t> user;
  if (::geteuid() == 0) {
    user = 65534;
  } else {
    fs::permissions(folder.path(), fs::perms(0555));
  }
  fs::remove(folder.file("package"));  // nothing is read before the folder check
  const auto outcome = run_as(program, install_env(), user);
  fs::permissions(folder.path(), fs::perms(0755));
  EXPECT_EQ(outcome.output,
            "build old argv0 zelto-desktop\n"
            "error The update cannot be installed: this user cannot write to " +
                folder.path().string() +
                " (Permission denied). Install it as the user who installed Zelto.\n");
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 1);
  EXPECT_EQ(read_file(program), read_file(ZELTO_PROBE_OLD));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace zelto::shell
