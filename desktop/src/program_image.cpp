/*
 * Reads the executable's path through /proc/self/exe, copies the arguments, and later passes both
 * to execv, which replaces the process.
 */
#include "program_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/error.h"

namespace zelto::shell {

ProgramImage program_image(int argc, const char* const* argv) {
  std::error_code error;
  // Read now: once the file is replaced, the kernel's link names the old, deleted one.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw Error("find the running program: " + error.message());
  ProgramImage image{std::move(path), {}};
  for (int i = 0; i < argc; ++i) image.argv.emplace_back(argv[i]);
  return image;
}

void restart(const ProgramImage& image) {
  std::vector<char*> argv;
  argv.reserve(image.argv.size() + 1);
  // execv takes non-const pointers but leaves the strings alone; they point into `image`, which
  // outlives the call.
  for (const auto& arg : image.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(image.path.c_str(), argv.data());
  // Reached only when execv failed, as success does not return.
  throw Error("restart failed: " + image.path.string() + ": " + std::strerror(errno));
}

}  // namespace zelto::shell
