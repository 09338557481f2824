// Shows the app status while the real front-end is absent; the core may still be starting.
const out = document.getElementById("status");
async function show() {
  try {
    out.textContent = JSON.stringify(await window.__zelto.invoke("app_status", {}), null, 2);
  } catch (error) {
    out.textContent = String(error);
    setTimeout(show, 1000);
  }
}
show();
