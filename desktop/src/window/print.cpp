/*
 * Runs the web view's print dialog on an operation owned just for this call, and reduces the
 * response to one bool.
 */
#include "window/gobject_ptr.h"
#include "window/plugins.h"

namespace zelto::window {

bool print_page(GtkWindow* parent, WebKitWebView* view) {
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view));
  return webkit_print_operation_run_dialog(operation.get(), parent) ==
         WEBKIT_PRINT_OPERATION_RESPONSE_PRINT;
}

}  // namespace zelto::window
