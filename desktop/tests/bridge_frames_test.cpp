// The command bridge in a real web view under a virtual display: the program's page calls in,
// while a frame of another origin inside it (the page security policy, which forbids frames, is
// left out here) tries every way in: the message handler, the page's bridge object, and a message
// posted to the page in the bridge's own form. Only the page's calls may arrive.
// Exit 0 when they do and the frame's do not.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "window/bridge.h"

namespace {

// The listener is registered before the first call, so the frame's closing message can't be
// missed. The frame is created only after page_call has been answered with its own name, which
// proves the reply path first; a wrong echo sends page_call_answer_wrong instead, and the list of
// calls no longer matches.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
  window.addEventListener("message", (event) => {
    if (event.data && event.data.frameDone) window.__zelto.invoke("done", {});
  });
  window.__zelto.invoke("page_call", { n: 1 }).then((answer) => {
    if (answer.echo !== "page_call") return window.__zelto.invoke("page_call_answer_wrong", {});
    const frame = document.createElement("iframe");
    frame.src = "zelto://foreign/frame.html";
    document.body.appendChild(frame);
  });
</script></body></html>)";

// Each attempt uses its own command name, so a call that gets through shows its route in the
// failure output. The catches turn a rejected attempt into a finished one, because one rejection
// would stop Promise.all from resolving and frameDone would never be sent. Reaching into the
// parent of another origin throws at once, hence the try block. A posted message gives no answer
// to wait for, so the 200 ms pause gives it time to arrive before the run ends.
constexpr const char* kFrame = R"(<!doctype html><html><body><script>
  const tries = [];
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelto;
  if (handler) tries.push(handler.postMessage(JSON.stringify({ cmd: "frame_handler", args: {} })).catch(() => {}));
  if (window.__zelto) tries.push(window.__zelto.invoke("frame_bridge", {}).catch(() => {}));
  try {
    tries.push(parent.__zelto.invoke("frame_parent_bridge", {}).catch(() => {}));
  } catch (e) {}
  parent.postMessage({ zeltoCall: 1, message: JSON.stringify({ cmd: "frame_posted", args: {} }) }, "*");
  Promise.all(tries).then(() => setTimeout(() => parent.postMessage({ frameDone: true }, "*"), 200));
</script></body></html>)";

struct Run {
  std::vector<std::string> calls;
};

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const char* body = uri.rfind("zelto://foreign/", 0) == 0 ? kFrame : kPage;
  // The stream reads the bytes in place and has no function to free them, which suits literals
  // that live as long as the program.
  GInputStream* stream = g_memory_input_stream_new_from_data(body, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto& run = *static_cast<Run*>(data);
  gchar* text = jsc_value_to_string(value);
  // With exceptions off, text that is not JSON gives a discarded value, which is no object, so the
  // call is recorded as "?" and still breaks the comparison at the end.
  const auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  const auto name = message.is_object() ? message.value("cmd", std::string("?")) : std::string("?");
  run.calls.push_back(name);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value),
                                          nlohmann::json{{"echo", name}}.dump().c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // The answer goes out before the loop is told to stop.
  if (name == "done") gtk_main_quit();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bridge frames: no display\n", stderr);
    return 77;
  }
  Run run;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zelto", &serve, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge goes in before the page loads, since the page's script uses window.__zelto at once.
  // The address of run stays valid because run lives in main until the process exits.
  zelto::window::install_bridge(content, &on_call, &run);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zelto://localhost/index.html");
  gtk_widget_show_all(window);
  // If "done" never arrives, this ends the loop after 30 seconds and the comparison below fails
  // instead of the test hanging.
  g_timeout_add_seconds(
      30, [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();

  // The whole list is compared, so an extra, missing, repeated or reordered call fails.
  const std::vector<std::string> expected = {"page_call", "done"};
  if (run.calls != expected) {
    std::fputs("bridge frames: calls that arrived:", stderr);
    for (const auto& call : run.calls) std::fprintf(stderr, " %s", call.c_str());
    std::fputs("; expected: page_call done\n", stderr);
    std::_Exit(1);
  }
  std::puts("bridge frames: only the page's own calls arrived");
  // _Exit does not flush stdio buffers, so the line above could be lost without this.
  std::fflush(stdout);
  std::_Exit(0);
}
