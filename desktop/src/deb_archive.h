#pragma once
// Reads one file out of a Debian package held in memory: the package's ar archive, its
// data.tar (plain or gzip-compressed) and the tar entry at a path. The in-place self-update takes
// the program out of the release's package this way, without the package manager.
// Thread contract: stateless.

#include <string>
#include <string_view>

namespace zelto::shell {

// The contents of the regular file at `path` (relative, "usr/bin/zelto-desktop") in the package.
// Throws Error when the package cannot be read or holds no such file.
std::string deb_file(std::string_view package, std::string_view path);

}  // namespace zelto::shell
