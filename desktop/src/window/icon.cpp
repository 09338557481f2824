#include "window/icon.h"

#include "util/log.h"
#include "window/gobject_ptr.h"
#include "window_icon.h"

namespace zelto::window {

void set_window_icon(GtkWindow* window) {
  const auto png = shell::window_icon_png();
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  GdkPixbuf* icon = nullptr;
  if (loader) {
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), &raw);
    // Closed in every case (a loader may not go unclosed); its error only when writing went well.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
    if (written && closed) icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
  }
  GErrorPtr error(raw);
  if (!icon) {
    log::warn(log::target::kDesktop,
              "failed to load the default window icon from the application icon resource: {}",
              error ? error->message : "no image decoded");
    return;
  }
  // The loader keeps the image; both calls take their own references.
  gtk_window_set_default_icon(icon);
  gtk_window_set_icon(window, icon);
}

}  // namespace zelto::window
