/*
 * Runs the platform's save dialog to its end on the calling thread and turns the answer into a
 * path, nothing or an Error.
 */
#include "util/error.h"
#include "window/gobject_ptr.h"
#include "window/plugins.h"

namespace zelto::window {

std::optional<std::filesystem::path> run_save_dialog(GtkWindow* parent,
                                                     const std::string& suggested_name) {
  GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  // Choosing an existing name makes the dialog ask first, so an accepted path may name a file to
  // be replaced.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT)
    return std::nullopt;
  GCharPtr filename(gtk_file_chooser_get_filename(chooser));
  // An accepted choice can still have no local path, for example on a remote location; that is an
  // error and not a cancel.
  if (!filename) throw Error("the chosen file is not a local file");
  return std::filesystem::path(filename.get());
}

}  // namespace zelto::window
