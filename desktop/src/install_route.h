#pragma once
// How a verified release package is put in place of the running program. A program that the
// package manager installed (under /usr and owned by a package) is updated through the system's
// installer, with the rights of an administrator: `pkexec apt-get install` (apt-get alone when
// already root). Any other install (under the user's home, or /usr/local) has its program file
// replaced in place with the one inside the package.
// Thread contract: stateless; the calls block on child processes and files, so callers run them
// on the blocking pool.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/command.h"

namespace zelto::shell {

// The system's tools, as the program finds them; tests give stand-ins.
struct PackageSystem {
  std::filesystem::path managed_prefix;   // "/usr": the package manager's programs live below it
  std::vector<std::string> owner_query;   // asked with the program's path; status 0 when owned
  std::vector<std::string> installer;     // given the package file's path last
  std::vector<std::string> elevate;       // runs the installer as root; its status 126 or 127
                                          // means the rights were not given
  bool root = false;                      // the program already runs as root
  std::filesystem::path download_folder;  // where the package file is written for the installer
  platform::CommandRunner run;
};

// This computer's: dpkg-query, apt-get, pkexec, the temporary folder.
PackageSystem package_system();

enum class InstallRoute { kPackageManager, kInPlace };

InstallRoute install_route(const std::filesystem::path& program, const PackageSystem& system);

// Checked before anything is downloaded: throws Error with a sentence for the user when the
// route cannot succeed for this user (the program's folder is not writable; no way to get an
// administrator's rights).
void check_install_rights(InstallRoute route, const std::filesystem::path& program,
                          const PackageSystem& system);

// Installs the verified release package `package` by `route`. A refused or failed install
// leaves the program as it was and throws Error with the reason.
void install_release(const std::string& package, InstallRoute route,
                     const std::filesystem::path& program, const PackageSystem& system);

}  // namespace zelto::shell
