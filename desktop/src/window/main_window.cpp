/*
 * Builds the window around one web view, serves the page from embedded assets and answers the
 * page's calls. A call enters at on_message, which checks the page's address and the JSON, and
 * goes on either to a plugin operation on the main thread or to the command dispatcher, whose
 * answer comes back through on_main. The constructor finishes the services and the dispatcher
 * before show loads the page, so calls find them ready.
 */
#include "window/main_window.h"

#include <libsoup/soup.h>

#include "config.h"
#include "error_text.h"
#include "util/log.h"
#include "window/automation.h"
#include "window/bridge.h"
#include "window/gobject_ptr.h"
#include "window/icon.h"
#include "window/main_thread.h"
#include "window/plugins.h"
#include "window/services.h"
#include "window/web_engine.h"
#include "window_assets.h"

namespace zelto::window {

namespace {

constexpr const char* kScheme = "zelto";
// The final slash matters in the prefix tests: without it, a host such as "localhostx" would match
// too.
constexpr std::string_view kOrigin = "zelto://localhost/";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const auto& assets = shell::WindowAssets::embedded();
  const auto body = uri.rfind(kOrigin, 0) == 0 ? assets.get(path) : std::nullopt;
  if (!body) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  const std::string type(shell::content_type(path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (type == "text/html") {
    // The policy is built from the hashes recorded for this very page, so it is worked out per
    // path.
    const auto policy = shell::page_security_policy(assets.page_hashes(path));
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers one bridge call on the main thread, exactly once.
struct PendingReply {
  // Copies of this struct share one reference to the reply and one to the context, both taken by
  // hold.
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  void answer(const commands::Answer& result) const {
    if (result.ok) {
      GObjectPtr<JSCValue> value(jsc_value_new_string(context, result.text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, result.text.c_str());
    }
    // Gives back what hold took. Since copies share these references, a second answer through
    // another copy would release them twice.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// The plugin operations the page may call; every other plugin operation is refused by name.
bool is_plugin(const std::string& name) {
  return name == "plugin:dialog|message" || name == "plugin:dialog|confirm" ||
         name == "plugin:shell|open" || name == "plugin:process|restart";
}

// Keeps the reply and its context alive after on_message has returned, which an answer from a
// dialog or a runtime task needs. Each hold must be matched by one answer.
PendingReply hold(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return {reply, context};
}

}  // namespace

MainWindow::MainWindow(shell::Shell& shell, util::Runtime& runtime,
                       const shell::ProgramImage& program)
    : program_(program), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  gtk_widget_set_name(GTK_WIDGET(window_), std::string(shell::kWindowLabel).c_str());
  gtk_window_set_title(window_, std::string(shell::kProductName).c_str());
  gtk_window_set_default_size(window_, shell::kWindowWidth, shell::kWindowHeight);
  set_window_icon(window_);
  GdkGeometry geometry{};
  geometry.min_width = shell::kWindowMinWidth;
  geometry.min_height = shell::kWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // Any way of destroying the window ends the GTK main loop, including the automation close
  // handler.
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  context_.reset(make_web_context());
  WebKitWebContext* context = context_.get();
  webkit_web_context_register_uri_scheme(context, kScheme, &serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes WebKit treat the page as a secure context, as it would an https page.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal stores a bare `this`, so the object must stay at its address while the view can
  // still send messages.
  install_bridge(content, &on_message, this);

  // The web view takes the content manager's only reference. Under WebDriver the view is made as
  // controlled by automation, which WebKit fixes at construction.
  const bool automated = automation_requested();
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  set_up_view(view_);
  if (automated) allow_automation(context, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Needs the finished view, and the dispatcher below is built on the services, so this order is
  // fixed.
  services_ = make_window_services(window_, view_, runtime.blocking(), program_);
  dispatcher_.emplace(shell::Dispatcher{shell, *services_, runtime});
}

void MainWindow::show() {
  const std::string page = std::string(kOrigin) + std::string(shell::kWindowPage);
  webkit_web_view_load_uri(view_, page.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Only the program's own page may call in (the bridge takes calls from its main frame only).
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || std::string_view(uri).rfind(kOrigin, 0) != 0) {
    webkit_script_message_reply_return_error_message(
        reply, "calls are accepted only from the program's own page");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_string(value));
  // Without exceptions, unreadable text gives a discarded value, which fails the object test below
  // and is answered as malformed.
  const auto message = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return TRUE;
  }
  const auto name = message["cmd"].get<std::string>();
  // A message without "args" gets an empty object; one that is present is passed on whatever its
  // type.
  auto args = message.value("args", nlohmann::json::object());
  self->handle(name, std::move(args), reply, jsc_value_get_context(value));
  return TRUE;
}

void MainWindow::handle(const std::string& name, nlohmann::json args,
                        WebKitScriptMessageReply* reply, JSCContext* context) {
  log::debug(log::target::kDesktop, "page call {}", name);
  if (is_plugin(name)) {
    handle_plugin(name, args, reply, context);
    return;
  }
  const auto pending = hold(reply, context);
  // Commands may finish on a runtime thread, while the reply and its JavaScript context belong to
  // the main thread, so the result is carried over by on_main.
  auto answer = [pending](commands::Answer result) {
    on_main([pending, result = std::move(result)] { pending.answer(result); });
  };
  // A false return must mean that the callback will not be used, because the reply is answered and
  // released here instead.
  if (!shell::invoke_handler(*dispatcher_, name, std::move(args), std::move(answer))) {
    pending.answer({false, "Command " + name + " not found"});
  }
}

void MainWindow::handle_plugin(const std::string& name, const nlohmann::json& args,
                               WebKitScriptMessageReply* reply, JSCContext* context) {
  const auto pending = hold(reply, context);
  // A missing key or a value that is not a string reads as empty text. `find` also reports nothing
  // found when `args` is not an object.
  const auto text = [&](const char* key) {
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  try {
    if (name == "plugin:dialog|message") {
      show_message(window_, text("message"));
      pending.answer({true, "null"});
    } else if (name == "plugin:dialog|confirm") {
      // Returns at once; the copied `pending` is answered when the user responds.
      ask_confirm(window_, text("message"), [pending](bool ok) {
        pending.answer({true, ok ? "true" : "false"});
      });
    } else if (name == "plugin:shell|open") {
      open_link(window_, text("url"));
      pending.answer({true, "null"});
    } else {
      // Reached for restart because is_plugin admits just four names; a name added there needs its
      // own branch here, or it would restart the program. Success sends no answer as the process
      // is replaced, and a failure throws into the handler below.
      shell::restart(program_);
    }
  } catch (...) {
    pending.answer({false, shell::error_text(std::current_exception())});
  }
}

}  // namespace zelto::window
