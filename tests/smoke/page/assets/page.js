// The stand-in page used while the real interface is not built: shows the window after two frames, as
// the real page does, and reads the settings once.
const host = window.__WEXO_HOST__;
const state = document.getElementById("state");
if (host) {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      host.invoke("show").catch(() => undefined);
      host.invoke("set_focus").catch(() => undefined);
    }),
  );
  host
    .invoke("ipc_invoke", { request: { channel: "settings:get", payload: null } })
    .then((reply) => (state.textContent = reply.ok ? "ready" : reply.error.code))
    .catch((error) => (state.textContent = String(error)));
} else {
  state.textContent = "preview";
}
