#pragma once
// The command bridge between the program's page and the window: the page's
// `window.__zelto.invoke(name, args)` and the plugin calls reach `handler` only from the main
// frame of the program's own page. The message handler lives in a script world of its own whose
// one script is injected into the top frame of zelto://localhost/ pages only; the page's main
// world reaches it through the window's own messages, and a frame (of any origin) reaches
// neither.
// Thread contract: GTK main thread only.

#include <webkit2/webkit2.h>

namespace zelto::window {

inline constexpr const char* kBridgeHandler = "zelto";

using BridgeHandler = gboolean (*)(WebKitUserContentManager* manager, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer data);

// Adds the bridge's scripts to `content` and connects `handler` (with `data`) to its messages:
// JSON text {"cmd", "args"}; the handler answers through the reply.
void install_bridge(WebKitUserContentManager* content, BridgeHandler handler, gpointer data);

}  // namespace zelto::window
