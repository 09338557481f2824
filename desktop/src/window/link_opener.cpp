/*
 * Runs check_link on the address, then asks GTK to open it with the desktop's handler, turning
 * GTK's error into an Error.
 */
#include "link_pattern.h"
#include "util/error.h"
#include "window/gobject_ptr.h"
#include "window/plugins.h"

namespace zelto::window {

void open_link(GtkWindow* parent, const std::string& url) {
  shell::check_link(url);
  GError* raw = nullptr;
  if (!gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &raw)) {
    GErrorPtr error(raw);
    throw Error(error ? error->message : "the link could not be opened");
  }
}

}  // namespace zelto::window
