/*
 * Installs the two scripts and the message handler that carry page calls to the window. The
 * handler is registered in the same named world as the first script; the second script runs in the
 * page's main world.
 */
#include "window/bridge.h"

#include <string>

#include "window/page_scripts.h"

namespace zelto::window {

namespace {

constexpr const char* kBridgeWorld = "zelto-bridge";

// `world` null: the page's own (main) world.
void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world) {
  // WebKit expects null-terminated text, which a string_view does not promise.
  const std::string text(source);
  const gchar* const allow[] = {"zelto://localhost/*", nullptr};
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // Document start puts the bridge in place before the page's own scripts run.
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames, time, world, allow, nullptr)
            : webkit_user_script_new(text.c_str(), frames, time, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, BridgeHandler handler, gpointer data) {
  add_top_frame_script(content, kBridgeWorldScript, kBridgeWorld);
  add_top_frame_script(content, kBridgeScript, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                         kBridgeWorld);
  // The part after "::" is the signal's detail, so `handler` receives messages sent to the "zelto"
  // handler alone.
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(handler), data);
}

}  // namespace zelto::window
