#pragma once
// Being driven by WebKit's WebDriver (WebKitWebDriver) for tests in the real window. Automation
// is allowed only when the driver started the program: the driver puts the address of its
// inspector server into the program's environment (WEBKIT_INSPECTOR_SERVER).
// Thread contract: GTK main thread only.

#include <webkit2/webkit2.h>

namespace zelto::window {

// True when the driver started the program.
bool automation_requested();

// Allows automation sessions on `context`; every view a session asks for is `view`, the one
// window's web view, which must have been made as controlled by automation. A session closing
// the view closes the window.
void allow_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace zelto::window
