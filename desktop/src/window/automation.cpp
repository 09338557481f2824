/*
 * Lets a WebDriver session drive the window the program already has. allow_automation opens the
 * context to sessions and connects the handlers; when a session starts, it is given the product
 * name and a handler that answers its request for a web view with the existing one.
 */
#include "window/automation.h"

#include <cstdlib>
#include <string>

#include "config.h"
#include "util/log.h"

namespace zelto::window {

namespace {

WebKitWebView* session_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

// The driver ends a session by closing its view: that closes the window, which ends the program.
void on_close(WebKitWebView* view, gpointer) {
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  log::info(log::target::kDesktop, "automation session started");
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(shell::kProductName).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&session_view), view);
}

}  // namespace

bool automation_requested() {
  const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER");
  // A variable that is set but empty counts as absent.
  return server != nullptr && *server != '\0';
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The view travels as plain signal data through both handlers, without a reference, so it must
  // outlive the sessions.
  g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), view);
  g_signal_connect(view, "close", G_CALLBACK(&on_close), nullptr);
}

}  // namespace zelto::window
