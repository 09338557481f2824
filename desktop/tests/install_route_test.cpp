// The self-update's choice between the package manager and the in-place install, and what each
// route does, with stand-ins for the system's tools (shell scripts in a temporary folder that
// record how they were called): never the real apt or pkexec.

#include "install_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/command.h"
#include "platform/temp_folder.h"
#include "util/error.h"

namespace zelto::shell {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoRights =
    "The update cannot be installed: this user cannot get the rights to install packages on this "
    "computer.";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class InstallRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(program, "old build", fs::perms(0755));
    fs::create_directories(folder.path() / "tmp");
    system.managed_prefix = folder.path() / "usr";
    system.owner_query = {"true"};
    system.installer = {fake_tool("apt-get", 0), "install", "--yes", "--quiet"};
    system.elevate = {fake_elevate(0)};
    system.download_folder = folder.path() / "tmp";
    system.run = platform::system_command_runner();
  }

  // A stand-in installer: records its arguments and the package it was given, then ends with
  // `status`.
  std::string fake_tool(const std::string& name, int status) {
    const auto path = folder.path() / "tools" / name;
    write_file(path,
               "#!/bin/sh\necho \"" + name + " $*\" >>'" + calls.string() + "'\n" +
                   "for last; do :; done; cp \"$last\" '" + received.string() + "'\nexit " +
                   std::to_string(status) + "\n",
               fs::perms(0755));
    return path.string();
  }

  // A stand-in for pkexec: runs the command when the rights are given (status 0), ends with
  // `status` otherwise, as pkexec does when the user is refused or dismisses the dialog.
  std::string fake_elevate(int status) {
    const auto path = folder.path() / "tools" / "pkexec";
    const std::string then =
        status == 0 ? "exec \"$@\"\n" : "exit " + std::to_string(status) + "\n";
    write_file(path, "#!/bin/sh\necho pkexec >>'" + calls.string() + "'\n" + then, fs::perms(0755));
    return path.string();
  }

  // A Debian package made by dpkg-deb, with `program_text` as its program when given.
  std::string make_deb(const std::optional<std::string>& program_text) {
    const auto root = folder.path() / "deb-root";
    fs::remove_all(root);
    write_file(root / "DEBIAN" / "control",
               "Package: zelto-desktop\nVersion: 0.4.0\nArchitecture: amd64\n"
               "Maintainer: Kestrova <support@kestrova.com>\nDescription: test package\n");
    write_file(root / "usr/share/doc/zelto-desktop/copyright", "test\n");
    if (program_text) write_file(root / "usr/bin/zelto-desktop", *program_text, fs::perms(0755));
    const auto deb = folder.path() / "release.deb";
    const std::vector<std::string> argv{"dpkg-deb", "--root-owner-group", "-Zgzip",
                                        "--build",  root.string(),        deb.string()};
    const auto built = platform::run_command(argv);
    EXPECT_TRUE(built && built->exit_code == 0) << "dpkg-deb failed";
    return read_file(deb);
  }

  bool download_folder_empty() const { return fs::is_empty(system.download_folder); }

  zelto::testing::TempFolder folder;
  fs::path program = folder.path() / "usr/bin/zelto-desktop";
  fs::path calls = folder.path() / "calls.log";
  fs::path received = folder.path() / "received.deb";
  PackageSystem system;
};

TEST_F(InstallRouteTest, PackageManagerOnlyForItsOwnProgramsUnderItsPrefix) {
  struct Case {
    std::string program;  // below the temporary folder
    std::string owner_query;
    InstallRoute route;
  };
  const Case cases[] = {
      {"usr/bin/zelto-desktop", "true", InstallRoute::kPackageManager},
      {"usr/bin/../bin/zelto-desktop", "true", InstallRoute::kPackageManager},
      // /usr/local: under the prefix, but no package's file (`cmake --install`).
      {"usr/local/bin/zelto-desktop", "false", InstallRoute::kInPlace},
      // The owner is not even asked about a program elsewhere.
      {"home/student/.local/bin/zelto-desktop", "true", InstallRoute::kInPlace},
      {"usr-other/bin/zelto-desktop", "true", InstallRoute::kInPlace},
      // No package manager to ask.
      {"usr/bin/zelto-desktop", "/nonexistent/dpkg-query", InstallRoute::kInPlace},
  };
  for (const auto& c : cases) {
    system.owner_query = {c.owner_query};
    EXPECT_EQ(install_route(folder.path() / c.program, system), c.route) << c.program;
  }
}

TEST_F(InstallRouteTest, PackageRouteRunsTheInstallerWithRightsOnTheVerifiedPackage) {
  const std::string package = "the release's package";
  for (const bool root : {false, true}) {
    fs::remove(calls);
    system.root = root;
    ASSERT_EQ(install_route(program, system), InstallRoute::kPackageManager);
    check_install_rights(InstallRoute::kPackageManager, program, system);
    install_release(package, InstallRoute::kPackageManager, program, system);
    const auto log = read_file(calls);
    // Root runs apt-get itself; any other user through pkexec.
    const std::string expected_start =
        root ? "apt-get install --yes --quiet " : "pkexec\napt-get install --yes --quiet ";
    EXPECT_EQ(log.substr(0, expected_start.size()), expected_start) << log;
    EXPECT_TRUE(log.ends_with("/zelto-desktop-update.deb\n")) << log;
    EXPECT_EQ(read_file(received), package);
    EXPECT_TRUE(download_folder_empty());
    EXPECT_EQ(read_file(program), "old build");  // the installer, not the program, replaces it
  }
}

TEST_F(InstallRouteTest, UserWhoCannotGetTheRightsIsToldAndNothingChanges) {
  // No pkexec at all: refused before anything is downloaded.
  system.elevate = {(folder.path() / "missing" / "pkexec").string()};
  EXPECT_EQ(error_of([&] { check_install_rights(InstallRoute::kPackageManager, program, system); }),
            kNoRights);
  // pkexec refuses (127) or its dialog is dismissed (126): the installer never runs.
  for (const int status : {126, 127}) {
    fs::remove(calls);
    system.elevate = {fake_elevate(status)};
    check_install_rights(InstallRoute::kPackageManager, program, system);
    EXPECT_EQ(error_of([&] {
                install_release("package", InstallRoute::kPackageManager, program, system);
              }),
              kNoRights);
    EXPECT_EQ(read_file(calls), "pkexec\n");
    EXPECT_FALSE(fs::exists(received));
    EXPECT_TRUE(download_folder_empty());
    EXPECT_EQ(read_file(program), "old build");
  }
}

TEST_F(InstallRouteTest, FailedInstallIsReportedAndLeavesTheProgram) {
  system.installer.front() = fake_tool("apt-get", 100);
  EXPECT_EQ(
      error_of([&] { install_release("package", InstallRoute::kPackageManager, program, system); }),
      "The update could not be installed: apt-get ended with status 100.");
  EXPECT_TRUE(download_folder_empty());
  EXPECT_EQ(read_file(program), "old build");
}

TEST_F(InstallRouteTest, InPlaceRouteTakesTheProgramOutOfThePackage) {
  const auto home_program = folder.path() / "home/.local/bin/zelto-desktop";
  write_file(home_program, "old build", fs::perms(0755));
  ASSERT_EQ(install_route(home_program, system), InstallRoute::kInPlace);
  check_install_rights(InstallRoute::kInPlace, home_program, system);

  EXPECT_EQ(error_of([&] {
              install_release(make_deb(std::nullopt), InstallRoute::kInPlace, home_program, system);
            }),
            "read the update package: it holds no usr/bin/zelto-desktop");
  EXPECT_EQ(error_of([&] {
              install_release("not a package", InstallRoute::kInPlace, home_program, system);
            }),
            "read the update package: it is not a Debian package");
  EXPECT_EQ(read_file(home_program), "old build");

  // A program larger than one inflate round, so the reading loop is crossed.
  std::string new_build(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < new_build.size(); ++i) new_build[i] = static_cast<char>(i * 31 % 251);
  install_release(make_deb(new_build), InstallRoute::kInPlace, home_program, system);
  EXPECT_EQ(read_file(home_program), new_build);
  EXPECT_EQ(fs::status(home_program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_FALSE(fs::exists(calls));  // no tool ran
}

}  // namespace
}  // namespace zelto::shell
