#pragma once
// The window framework's plugins: link opening, message and confirm dialogs, the save dialog,
// printing (restart is the program image's own). Thread contract: every function runs on the GTK main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zelto::window {

// Checks the link pattern and opens `url` in the default handler; throws Error when refused or
// when the handler cannot start.
void open_link(GtkWindow* parent, const std::string& url);

// Shows a message box and returns without waiting for it to close.
void show_message(GtkWindow* parent, const std::string& message);
// Shows an OK/Cancel box; `answer` gets true for OK once it closes.
void ask_confirm(GtkWindow* parent, const std::string& message, std::function<void(bool)> answer);

// The modal save dialog proposing `suggested_name`; the chosen path, or nothing when cancelled.
// Throws Error when the choice is not a local file.
std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent,
                                                     const std::string& suggested_name);

// Runs the web view's own print dialog for its page until it closes; true when the user chose
// Print (the pages are then on their way), false when the dialog was cancelled.
bool print_page(GtkWindow* parent, WebKitWebView* view);

}  // namespace zelto::window
