/*
 * Runs the print dialog for the view's page over `parent`, then drops its own reference to the
 * operation.
 */
#include "window/gobject_ptr.h"
#include "window/plugins.h"

namespace zelto::window {

void print_page(GtkWindow* parent, WebKitWebView* view) {
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  webkit_print_operation_run_dialog(operation.get(), parent);
}

}  // namespace zelto::window
