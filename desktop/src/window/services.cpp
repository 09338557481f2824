/*
 * Implements the window services as coroutines, so that a runtime task can wait for slow or
 * GTK-bound work without doing it itself. Link, save and print calls run on the GTK main thread
 * through await_on_main, which brings back their result or exception; the update check and the
 * install run on the blocking executor. The window, view and program are borrowed, so they must
 * outlive the object.
 */
#include "window/services.h"

#include "config.h"
#include "install_route.h"
#include "updater.h"
#include "util/log.h"
#include "window/main_thread.h"
#include "window/plugins.h"

namespace zelto::window {

namespace {

class GtkWindowServices final : public shell::WindowServices {
 public:
  GtkWindowServices(GtkWindow* window, WebKitWebView* view, util::BlockingExecutor blocking,
                    const shell::ProgramImage& program)
      : window_(window), view_(view), blocking_(blocking), program_(program) {}

  boost::asio::awaitable<void> open_link(std::string url) override {
    // The lambda owns the URL because it runs later on another thread. The window:: qualifier
    // reaches the free function; the bare name would find this member.
    auto open = [window = window_, url = std::move(url)] { window::open_link(window, url); };
    co_await await_on_main(std::move(open));
  }

  boost::asio::awaitable<std::optional<std::filesystem::path>> save_dialog(
      std::string suggested_name) override {
    auto run = [window = window_, name = std::move(suggested_name)] {
      return run_save_dialog(window, name);
    };
    co_return co_await await_on_main(std::move(run));
  }

  boost::asio::awaitable<bool> print_window() override {
    auto run = [window = window_, view = view_] { return print_page(window, view); };
    co_return co_await await_on_main(std::move(run));
  }

  boost::asio::awaitable<std::optional<shell::UpdateOffer>> check_update() override {
    auto check = [] { return shell::check_for_update(shell::updater_settings(), shell::kVersion); };
    co_return co_await util::blocking(blocking_, std::move(check));
  }

  boost::asio::awaitable<void> install_update(shell::UpdateOffer offer) override {
    auto install = [offer = std::move(offer), &program = program_] {
      const auto settings = shell::updater_settings();
      const auto system = shell::package_system();
      const auto route = shell::install_route(program.path, system);
      // Rights are checked ahead of the download, so a user who cannot install is refused before
      // anything is fetched.
      shell::check_install_rights(route, program.path, system);
      shell::install_release(shell::download_verified(settings, offer), route, program.path,
                             system);
    };
    co_await util::blocking(blocking_, std::move(install));
    // Queued only after the install has returned. Nothing awaits this callback, so a failed
    // restart cannot reach the caller and is logged instead.
    on_main([&program = program_] {
      try {
        shell::restart(program);
      } catch (const std::exception& e) {
        log::error(log::target::kDesktop, "{}", e.what());
      }
    });
  }

 private:
  GtkWindow* window_;
  WebKitWebView* view_;
  util::BlockingExecutor blocking_;
  const shell::ProgramImage& program_;
};

}  // namespace

std::unique_ptr<shell::WindowServices> make_window_services(GtkWindow* window, WebKitWebView* view,
                                                            util::BlockingExecutor blocking,
                                                            const shell::ProgramImage& program) {
  return std::make_unique<GtkWindowServices>(window, view, blocking, program);
}

}  // namespace zelto::window
