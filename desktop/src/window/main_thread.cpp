/*
 * Runs a heap copy of the function in GLib's default main context and deletes it afterwards.
 */
#include "window/main_thread.h"

#include <glib.h>

namespace zelto::window {

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Anything else would make GLib call the function again.
  return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_once,
                             new std::function<void()>(std::move(fn)), &drop);
}

}  // namespace zelto::window
