/*
 * Measures and checks the page's bridge from inside the page, once per process. A timer waits for
 * the main window to be visible, then hands a script to the web view and stops. The script's
 * callback writes its JSON, or an error record, to the output file and frees the probe.
 */
#ifdef WEXO_TEST_SEAMS

#include "host/test_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/host_app.hpp"
#include "host/web_window.hpp"
#include "lib/logging.hpp"

namespace wexo::host {
namespace {

// Body of an async function whose returned string becomes the result file. The 30 batches of ten
// make the 300 calls behind meanMs; a batch of 25 ms counts as 2.5 ms a call, and index 15 of the
// sorted 30 is the upper of the two middle values. The settings are written back unchanged just to
// trigger the change event, which is awaited for about 100 x 20 ms = 2 s. For the refused fields,
// null means the command went through.
constexpr const char* kProbeScript = R"JS(
const host = window.__WEXO_HOST__;
const get = () => host.invoke("ipc_invoke", { request: { channel: "settings:get", payload: null } });
const first = await get();
// performance.now() is coarse (1 ms) here: time batches of ten calls and take the median batch.
const batches = [];
const began = performance.now();
for (let b = 0; b < 30; b++) {
  const t = performance.now();
  for (let i = 0; i < 10; i++) await get();
  batches.push((performance.now() - t) / 10);
}
const meanMs = (performance.now() - began) / 300;
batches.sort((a, b) => a - b);
const medianMs = batches[15];
// The bridge alone: a command answered on the main thread without backend work.
const bridgeBegan = performance.now();
for (let i = 0; i < 200; i++) await host.invoke("unlisten", { event: "probe", id: 1 });
const bridgeMeanMs = (performance.now() - bridgeBegan) / 200;
const refusal = async (command, args) => {
  try {
    await host.invoke(command, args);
    return null;
  } catch (error) {
    return String(error);
  }
};
// Events pushed by the backend reach the page's listener, with the host's record shape.
let received = null;
const unlisten = await host.listen("settings:onChange", (e) => (received = received || e));
await host.invoke("ipc_invoke", { request: { channel: "settings:set", payload: first.data } });
for (let i = 0; i < 100 && !received; i++) await new Promise((resolve) => setTimeout(resolve, 20));
await unlisten();
const eventReceived = !!received && received.event === "settings:onChange" && typeof received.id === "number" &&
  received.payload.proxyMode === first.data.proxyMode;
// The theme command reaches the page's colour scheme.
const dark = () => matchMedia("(prefers-color-scheme: dark)").matches;
await host.invoke("set_theme", { theme: "dark" });
await new Promise((resolve) => setTimeout(resolve, 100));
const darkAfterDark = dark();
await host.invoke("set_theme", { theme: "light" });
await new Promise((resolve) => setTimeout(resolve, 100));
const darkAfterLight = dark();
await host.invoke("set_theme", { theme: null });
// The policy and the navigation rules, seen from the page.
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
window.__probeInline = false;
const inline = document.createElement("script");
inline.textContent = "window.__probeInline = true;";
document.head.appendChild(inline);
const fetchBlocked = await fetch("http://127.0.0.1:9/").then(() => false, () => true);
const openRefused = window.open("https://example.com/") === null;
location.href = "https://example.com/";
await new Promise((resolve) => setTimeout(resolve, 300));
return JSON.stringify({
  eventReceived,
  darkAfterDark,
  darkAfterLight,
  violations,
  inlineScriptBlocked: !window.__probeInline,
  fetchBlocked,
  openRefused,
  stayedOnOwnPage: location.href.startsWith("wexo://localhost/"),
  first,
  medianMs,
  meanMs,
  bridgeMeanMs,
  refusedSetSize: await refusal("set_size", { width: 10, height: 10 }),
  refusedHttpUrl: await refusal("open_url", { url: "http://example.com/" }),
  refusedFileUrl: await refusal("open_url", { url: "file:///etc/passwd" }),
});
)JS";

// Owned by the timer while it waits, then by the script's callback, which deletes it.
struct Probe {
  HostApp* app;
  std::filesystem::path out;
};

void write_result(const std::filesystem::path& out, const std::string& text) {
  const auto tmp = out.string() + ".tmp";
  // The unnamed stream is closed when this statement ends, so the rename publishes a complete file
  // and a reader waiting for the final name never sees part of one.
  std::ofstream(tmp) << text;
  std::filesystem::rename(tmp, out);
}

gboolean poll_shown(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  WebWindow* window = probe->app->find_window("main");
  // Covers both a window not built yet and one still hidden; the timer tries again 20 ms later.
  if (!window || !window->visible()) return G_SOURCE_CONTINUE;
  webkit_web_view_call_async_javascript_function(
      window->view(), kProbeScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // Takes ownership first, so the probe is freed on the error return as well as at the end.
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          // Dumping the message as a JSON string adds the quotes and escapes, so a message
          // containing quotes or line breaks still gives a valid record.
          write_result(probe->out, std::string("{\"probeError\":") + nlohmann::json(error->message).dump() + "}");
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        // Written as it is, since the script has already turned its result into JSON text.
        write_result(probe->out, text);
        g_free(text);
        g_object_unref(value);
      },
      probe);
  // Ends the timer so the script starts once. The probe is not freed here because the pending
  // callback still needs it.
  return G_SOURCE_REMOVE;
}

}  // namespace

void start_test_probe(HostApp& app) {
  const char* out = std::getenv("WEXO_TEST_PROBE");
  // An unset or empty variable leaves the probe off.
  if (!out || !*out) return;
  g_timeout_add(20, poll_shown, new Probe{&app, out});
}

}  // namespace wexo::host

#endif
