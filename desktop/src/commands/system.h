#pragma once
// The system commands: opening a link outside the program, saving a text to a file the user
// chooses, and printing the calling window. They use the window framework, never the core.
// Thread contract: each call runs as its own task; save_text_file waits while the dialog is
// open, the others return once the request is handed over.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <string>
#include <string_view>

#include "window_services.h"

namespace zelto::commands {

namespace asio = boost::asio;

asio::awaitable<void> open_external(shell::WindowServices& window, std::string url);
// True when written, false when the user cancelled the dialog.
asio::awaitable<bool> save_text_file(shell::WindowServices& window, std::string suggested_name,
                                     std::string contents);
asio::awaitable<void> print_window(shell::WindowServices& window);

// Writes `contents` to `path` as it is (no byte-order mark), replacing the file; throws Error
// with the system's text of the failure.
void write_text_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace zelto::commands
