#pragma once
// The window framework's facilities for the commands, on top of the GTK window.
// Thread contract: members are called from runtime tasks; GTK work hops to the main thread.
// Lifetime: `program` outlives the services.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "program_image.h"
#include "util/async.h"
#include "window_services.h"

namespace zelto::window {

std::unique_ptr<shell::WindowServices> make_window_services(GtkWindow* window, WebKitWebView* view,
                                                            util::BlockingExecutor blocking,
                                                            const shell::ProgramImage& program);

}  // namespace zelto::window
