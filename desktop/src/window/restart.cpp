#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/error.h"
#include "window/plugins.h"

namespace zelto::window {

void restart_program() {
  // The program takes no arguments; the kernel's link always names the running executable.
  char self[] = "/proc/self/exe";
  char* const argv[] = {self, nullptr};
  ::execv(self, argv);
  throw Error(std::string("restart failed: ") + std::strerror(errno));
}

}  // namespace zelto::window
