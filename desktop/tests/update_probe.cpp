// A small program for the update test, built twice with different build texts: it reports its
// build and argv[0]; with PROBE_PACKAGE set it installs that signed package over itself and
// restarts, in the order and with the functions of the window program's update.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "minisign.h"
#include "program_image.h"
#include "updater.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelto::shell;
  try {
    const auto image = program_image(argc, argv);
    std::printf("build %s argv0 %s\n", ZELTO_PROBE_BUILD, argc > 0 ? argv[0] : "");
    std::fflush(stdout);
    const char* package_path = std::getenv("PROBE_PACKAGE");
    if (!package_path) return 0;
    check_install_folder(image.path);
    const auto package = read_file(package_path);
    verify_minisign(package, read_file(std::getenv("PROBE_SIGNATURE")),
                    read_file(std::getenv("PROBE_PUBLIC_KEY")));
    // The restarted build only reports.
    ::unsetenv("PROBE_PACKAGE");
    replace_program(package, image.path);
    restart(image);
  } catch (const std::exception& e) {
    std::printf("error %s\n", e.what());
    return 1;
  }
}
