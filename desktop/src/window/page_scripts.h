#pragma once
// Scripts the window adds to its own page (user scripts are outside the page security policy):
// the command bridge `window.__zelto.invoke(name, args)`, the native alert and confirm of the
// dialog plugin, and the link-opening plugin's interception of target="_blank" links.

#include <string_view>

namespace zelto::window {

inline constexpr std::string_view kBridgeScript = R"JS(
(() => {
  const post = (cmd, args) =>
    window.webkit.messageHandlers.zelto
      .postMessage(JSON.stringify({ cmd, args: args ?? {} }))
      .then((text) => JSON.parse(text), (error) => {
        throw typeof error === "string" ? error : (error && error.message) || String(error);
      });
  const invoke = (name, args) => post(name, args);
  Object.defineProperty(window, "__zelto", {
    value: Object.freeze({ invoke, plugin: (name, args) => post("plugin:" + name, args) }),
  });
  window.alert = (message) => { post("plugin:dialog|message", { message: String(message) }); };
  window.confirm = (message) => post("plugin:dialog|confirm", { message: String(message) });
  document.addEventListener("DOMContentLoaded", () => {
    document.body.addEventListener("click", (event) => {
      const link = event.target instanceof Element ? event.target.closest("a") : null;
      if (!link) return;
      const url = link.getAttribute("href") || "";
      const opens = ["http://", "https://", "mailto:", "tel:"].some((p) => url.startsWith(p));
      if (url && opens && link.target === "_blank") {
        event.preventDefault();
        post("plugin:shell|open", { url });
      }
    });
  });
})();
)JS";

}  // namespace zelto::window
