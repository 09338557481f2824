#pragma once
// The one window "main": a GTK window with a WebKit web view showing the program's own page
// from zelto://localhost/, served from the embedded assets, and the bridge that carries the
// page's commands and plugin calls.
// Thread contract: built and used on the GTK main thread; services() may be used from any
// runtime task.
// Lifetime: lives until the process ends (the window closing ends the event loop).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatcher.h"
#include "program_image.h"
#include "window/gobject_ptr.h"
#include "window_services.h"

namespace zelto::window {

class MainWindow {
 public:
  // `program` is what a restart runs; it outlives the window.
  MainWindow(shell::Shell& shell, util::Runtime& runtime, const shell::ProgramImage& program);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  shell::WindowServices& services() { return *services_; }

  // Loads index.html and shows the window.
  void show();

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void handle(const std::string& name, nlohmann::json args, WebKitScriptMessageReply* reply,
              JSCContext* context);
  void handle_plugin(const std::string& name, const nlohmann::json& args,
                     WebKitScriptMessageReply* reply, JSCContext* context);

  const shell::ProgramImage& program_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<shell::WindowServices> services_;
  std::optional<shell::Dispatcher> dispatcher_;
};

}  // namespace zelto::window
