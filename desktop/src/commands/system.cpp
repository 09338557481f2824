#include "commands/system.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/unique_fd.h"
#include "util/error.h"

namespace zelto::commands {

namespace {

constexpr std::array<std::string_view, 4> kLinkPrefixes = {"https://", "http://",
                                                           "mailto:", "tel:"};

[[noreturn]] void fail_with_errno() {
  throw Error(std::error_code(errno, std::system_category()).message());
}

}  // namespace

asio::awaitable<void> open_external(shell::WindowServices& window, std::string url) {
  bool accepted = false;
  for (auto prefix : kLinkPrefixes) accepted = accepted || url.starts_with(prefix);
  if (!accepted) throw Error("Not a web address.");
  co_await window.open_link(std::move(url));
}

asio::awaitable<bool> save_text_file(shell::WindowServices& window, std::string suggested_name,
                                     std::string contents) {
  const auto chosen = co_await window.save_dialog(std::move(suggested_name));
  if (!chosen) co_return false;
  write_text_file(*chosen, contents);
  co_return true;
}

asio::awaitable<void> print_window(shell::WindowServices& window) {
  co_await window.print_window();
}

void write_text_file(const std::filesystem::path& path, std::string_view contents) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) fail_with_errno();
  while (!contents.empty()) {
    const auto written = ::write(fd.get(), contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_with_errno();
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!fd.close()) fail_with_errno();
}

}  // namespace zelto::commands
