#pragma once
// Scripts the window adds to the top frame of its own page (user scripts are outside the page
// security policy). In the page's world: the command bridge `window.__zelto.invoke(name, args)`,
// the native alert and confirm of the dialog plugin, and the link-opening plugin's interception
// of target="_blank" links. In the bridge's own world: the one holder of the message handler,
// which takes calls only from messages this window posted to itself (never from a frame's).

#include <string_view>

namespace zelto::window {

inline constexpr std::string_view kBridgeWorldScript = R"JS(
(() => {
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || !data || typeof data.zeltoCall !== "number" ||
        typeof data.message !== "string") return;
    const reply = (ok, text) => window.postMessage({ zeltoReply: data.zeltoCall, ok, text }, "*");
    window.webkit.messageHandlers.zelto.postMessage(data.message).then(
      (text) => reply(true, text),
      (error) => reply(false, typeof error === "string" ? error : (error && error.message) || String(error)));
  });
})();
)JS";

inline constexpr std::string_view kBridgeScript = R"JS(
(() => {
  const pending = new Map();
  let last = 0;
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || !data || typeof data.zeltoReply !== "number") return;
    const call = pending.get(data.zeltoReply);
    if (!call) return;
    pending.delete(data.zeltoReply);
    if (data.ok) call.resolve(JSON.parse(data.text));
    else call.reject(data.text);
  });
  const post = (cmd, args) => new Promise((resolve, reject) => {
    last += 1;
    pending.set(last, { resolve, reject });
    window.postMessage({ zeltoCall: last, message: JSON.stringify({ cmd, args: args ?? {} }) }, "*");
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
