#include "commands/system.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "util/error.h"

namespace zelto::commands {

boost::asio::awaitable<void> open_external(shell::WindowServices& window, std::string url) {
  constexpr std::array<std::string_view, 4> kSchemes = {"https://", "http://", "mailto:", "tel:"};
  bool known = false;
  for (const auto scheme : kSchemes) known = known || url.rfind(scheme, 0) == 0;
  if (!known) throw Error(std::string(kNotAWebAddress));
  co_await window.open_link(std::move(url));
}

boost::asio::awaitable<bool> save_text_file(shell::WindowServices& window,
                                            std::string suggested_name, std::string contents) {
  const auto path = co_await window.save_dialog(std::move(suggested_name));
  // No path means nothing was chosen; that is reported as false, not as an error.
  if (!path) co_return false;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (out) out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so a full disk may show only here; the stream is therefore
  // tested again before true is returned.
  if (out) out.close();
  if (!out) throw Error(std::strerror(errno));
  co_return true;
}

boost::asio::awaitable<bool> print_window(shell::WindowServices& window) {
  co_return co_await window.print_window();
}

}  // namespace zelto::commands
