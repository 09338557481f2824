#pragma once
// The system commands: opening a link outside the program, saving a text the page made to a
// file the user picks, and printing the page (these two answer once their dialog closed). None
// uses the core.
// Thread contract: run as command tasks; the window services do the GTK work.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "window_services.h"

namespace zelto::commands {

inline constexpr std::string_view kNotAWebAddress = "Not a web address.";

boost::asio::awaitable<void> open_external(shell::WindowServices& window, std::string url);
boost::asio::awaitable<bool> save_text_file(shell::WindowServices& window,
                                            std::string suggested_name, std::string contents);
boost::asio::awaitable<bool> print_window(shell::WindowServices& window);

}  // namespace zelto::commands
