// zelto-desktop: sets up logging, builds the window, opens the core (blocking the window's
// thread, as nothing may reach the commands before it), then runs the event loop until the
// window closes. The process ends from there without tearing anything down.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/credential_store.h"
#include "program_image.h"
#include "setup.h"
#include "shell.h"
#include "util/async.h"
#include "util/error.h"
#include "util/log.h"
#include "window/main_window.h"

int main(int argc, char** argv) {
  using namespace zelto;
  log::init_from_env();
  // Everything below lives until the process ends; quick_exit skips its destruction.
  // Taken before GTK reads the arguments, and before an update can replace the executable.
  const shell::ProgramImage* program = nullptr;
  try {
    program = new shell::ProgramImage(shell::program_image(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error while running Zelto Desktop: %s\n", e.what());
    return 1;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("error while running Zelto Desktop: no display to open the window on\n", stderr);
    return 1;
  }
  auto* runtime = new util::Runtime();
  auto* shell = new shell::Shell();
  platform::CredentialStore* credentials = nullptr;
  window::MainWindow* window = nullptr;
  try {
    credentials = new platform::FileCredentialStore(platform::default_config_root());
    window = new window::MainWindow(*shell, *runtime, *program);
    window->show();
    shell::setup(*shell, *runtime, *credentials, shell::data_folder());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 e.what());
    std::fflush(stderr);
    std::_Exit(1);
  }
  gtk_main();
  std::fflush(stderr);
  std::_Exit(0);
}
