#pragma once
// The program's own icon, embedded in the executable, as the icon of every window it opens.
// Thread contract: GTK main thread only.

#include <gtk/gtk.h>

namespace zelto::window {

// Sets the icon on `window` and as the default of later windows (dialogs). When the embedded
// icon cannot be loaded, logs a warning and leaves the window without one.
void set_window_icon(GtkWindow* window);

}  // namespace zelto::window
