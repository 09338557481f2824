/*
 * Chooses how a release package replaces the running program, checks that this user can do it, and
 * does it. install_route picks the route, and its answer is passed to check_install_rights and
 * later to install_release. One route writes the package to a private folder and runs the
 * installer on it; the other takes the program out of the package and swaps the file. Outside
 * commands go through the run function of PackageSystem, which also carries the tool names and the
 * root flag.
 */
#include "install_route.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "config.h"
#include "deb_archive.h"
#include "updater.h"
#include "util/error.h"

namespace zelto::shell {

namespace {

namespace fs = std::filesystem;

// The administrator types a password and apt may fetch dependencies: minutes, not seconds.
constexpr std::chrono::minutes kInstallerLimit{30};

constexpr std::string_view kNoRights =
    "The update cannot be installed: this user cannot get the rights to install packages on this "
    "computer.";
// pkexec's statuses when the rights were refused or the dialog dismissed.
constexpr int kRightsDismissed = 126;
constexpr int kRightsRefused = 127;

// A name with a slash is tested as a path; any other is looked for in each folder of PATH. With
// PATH "/usr/local/bin:/usr/bin", the first pass tests the first folder, drops 15 characters
// including the colon, and the second pass finds no colon and ends after its test. Empty entries
// are skipped, and an unset PATH finds nothing.
bool runnable(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto folder = rest.substr(0, colon);
    if (!folder.empty() && ::access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// A folder of its own for the package file, readable by the installer's unprivileged fetcher
// (apt's _apt user) and writable by nobody else; removed with everything in it.
class PackageFolder {
 public:
  explicit PackageFolder(const fs::path& parent) {
    std::string name = (parent / "zelto-update-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a mutable buffer, and makes the
    // folder with mode 0700.
    if (!::mkdtemp(name.data()))
      throw Error("make a folder for the update in " + parent.string() + ": " +
                  std::strerror(errno));
    path_ = name;
    // Without it apt still reads the file, as root, and says so.
    std::error_code ignored;
    fs::permissions(path_, fs::perms(0755), ignored);
  }
  // The error code overload keeps a failed removal from throwing out of a destructor, which would
  // end the program.
  ~PackageFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  PackageFolder(const PackageFolder&) = delete;
  PackageFolder& operator=(const PackageFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void install_with_package_manager(const std::string& package, const PackageSystem& system) {
  // Lives until the function ends, so the file is there while the installer runs and goes away on
  // every throw below.
  const PackageFolder folder(system.download_folder);
  // apt takes an argument for a local file only when it names a .deb.
  const auto file = folder.path() / "zelto-desktop-update.deb";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    // Buffered bytes may fail only when written out, for example on a full disk, so flush before
    // testing the stream.
    out.flush();
    if (!out) throw Error("install the update: cannot write " + file.string());
  }
  // Set explicitly because the umask decides the mode at creation: 077 would leave 0600, which the
  // unprivileged fetcher cannot read.
  fs::permissions(file, fs::perms(0644));

  std::vector<std::string> argv;
  if (!system.root) argv = system.elevate;
  argv.insert(argv.end(), system.installer.begin(), system.installer.end());
  argv.push_back(file.string());
  // Named in the messages as the user knows them, not by their paths.
  const auto tool = fs::path(system.installer.front()).filename().string();
  const auto outcome = system.run(argv);
  // argv.front() is the elevating tool for a normal user and the installer itself for root, so the
  // message names the one that did not start.
  if (!outcome)
    throw Error("The update could not be installed: " + fs::path(argv.front()).filename().string() +
                " could not be started.");
  if (outcome->timed_out)
    throw Error("The update could not be installed: " + tool + " did not finish in time.");
  if (!outcome->exit_code)
    throw Error("The update could not be installed: " + tool + " was stopped.");
  const int status = *outcome->exit_code;
  // Only meaningful when the elevating tool ran. For root these numbers come from the installer
  // and fall through to the general message.
  if (!system.root && (status == kRightsDismissed || status == kRightsRefused))
    throw Error(std::string(kNoRights));
  if (status != 0)
    throw Error("The update could not be installed: " + tool + " ended with status " +
                std::to_string(status) + ".");
}

}  // namespace

PackageSystem package_system() {
  PackageSystem system;
  system.managed_prefix = "/usr";
  system.owner_query = {"dpkg-query", "--search"};
  system.installer = {"apt-get", "install", "--yes", "--quiet"};
  system.elevate = {"pkexec"};
  system.root = ::geteuid() == 0;
  system.download_folder = fs::temp_directory_path();
  system.run = [](std::span<const std::string> argv) {
    return platform::run_command(argv, kInstallerLimit);
  };
  return system;
}

// The path test is purely textual: "/usr/bin/x" becomes "bin/x" and goes on to the owner query,
// while "/home/a/x" becomes "../home/a/x" and is replaced in place. "/usr/local/bin/x" passes the
// prefix test too, so the query decides. A query that cannot run, is stopped or ends with another
// status counts as not owned.
InstallRoute install_route(const fs::path& program, const PackageSystem& system) {
  const auto relative = program.lexically_normal().lexically_relative(system.managed_prefix);
  if (relative.empty() || *relative.begin() == "..") return InstallRoute::kInPlace;
  auto argv = system.owner_query;
  argv.push_back(program.string());
  const auto owner = system.run(argv);
  const bool owned = owner && owner->exit_code == 0;
  return owned ? InstallRoute::kPackageManager : InstallRoute::kInPlace;
}

void check_install_rights(InstallRoute route, const fs::path& program,
                          const PackageSystem& system) {
  if (route == InstallRoute::kInPlace) return check_install_folder(program);
  // The empty test must come first, since front() on an empty vector is undefined.
  if (!system.root && (system.elevate.empty() || !runnable(system.elevate.front())))
    throw Error(std::string(kNoRights));
}

void install_release(const std::string& package, InstallRoute route, const fs::path& program,
                     const PackageSystem& system) {
  if (route == InstallRoute::kPackageManager) return install_with_package_manager(package, system);
  // deb_file runs to its end first, so a package it cannot read throws before anything is written
  // beside the program.
  replace_program(deb_file(package, kPackagedProgram), program);
}

}  // namespace zelto::shell
