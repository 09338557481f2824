#pragma once
// The web engine set up for a program that shows one page of its own, loaded once from memory:
// no page or resource cache, a lower memory limit for the web process (it gives back caches
// sooner), and no accelerated compositing. Without a GPU (a school computer, the virtual display
// of the tests) compositing ran every redraw through a software GL in the web process: several
// times the processor time and twice the private memory of drawing the page itself.
// Thread contract: GTK main thread.

#include <webkit2/webkit2.h>

namespace zelto::window {

// A new context for the window's view (the caller owns the reference).
WebKitWebContext* make_web_context();

// The view's settings that go with it; call before the page loads.
void set_up_view(WebKitWebView* view);

}  // namespace zelto::window
