#pragma once
// What the window framework offers to the commands that do not use the core: the link opener,
// the blocking save dialog, printing of the calling window and the self-update service. The
// window layer implements it; tests give their own.
// Thread contract: every member may be called from any runtime task; implementations hop to
// the window's thread themselves and resume the caller when done.
// Lifetime: the implementation outlives every command task (it lives as long as the window).

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto::shell {

// A newer release offered by the release manifest.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // Checks `url` against the link pattern and opens it in the default handler; throws Error
  // with the opener's text when refused or when the handler cannot start.
  virtual boost::asio::awaitable<void> open_link(std::string url) = 0;
  // Shows the save dialog proposing `suggested_name`; the chosen path, or nothing if cancelled.
  virtual boost::asio::awaitable<std::optional<std::filesystem::path>> save_dialog(
      std::string suggested_name) = 0;
  // Shows the calling window's print dialog for its page; true once the user chose Print, false
  // when the dialog was cancelled.
  virtual boost::asio::awaitable<bool> print_window() = 0;
  // A release newer than the running version for this platform, or nothing.
  virtual boost::asio::awaitable<std::optional<UpdateOffer>> check_update() = 0;
  // Downloads, verifies, installs `offer` and restarts the program.
  virtual boost::asio::awaitable<void> install_update(UpdateOffer offer) = 0;
};

}  // namespace zelto::shell
