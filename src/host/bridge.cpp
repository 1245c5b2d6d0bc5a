/*
 * Connects the page's host object with the program in both directions. A call arrives in
 * on_message as JSON text, is checked for shape, authorized by command and caller, and then passed
 * to the IPC layer, the listener table, the URL opener or the window. Its outcome goes back
 * through PendingReply, at once or, for IPC calls, later. In the other direction emit runs a
 * script in the page for the listener ids that the page registered through the same channel.
 */
#include "host/bridge.hpp"

#include <nlohmann/json.hpp>

#include "app-config/permissions.hpp"
#include "host/host_app.hpp"
#include "host/url_opener.hpp"
#include "host/web_window.hpp"
#include "app/app.hpp"
#include "lib/logging.hpp"

namespace wexo::host {
namespace {

// The signal detail in the constructor and messageHandlers.wexo in the injected script spell out
// the same name, so all three must change together.
constexpr const char* kHandlerName = "wexo";

// A reply the page waits for; keeps the reply channel and its script context alive until it is sent.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // A copy would release the same two references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  // The page's promise resolves with the value, or rejects with the error text.
  void value(const std::string& json_value) { send("{\"r\":" + json_value + "}"); }
  // The message is plain text, so it goes through the JSON library, which escapes quotes and line
  // breaks.
  void error(const std::string& message) { send(nlohmann::json{{"e", message}}.dump()); }
};

// Expects the full command name, as authorize returns it. An unknown name comes back as an error
// that the page sees as a rejected promise.
std::expected<void, std::string> run_window_command(WebWindow& window, std::string_view command,
                                                    const nlohmann::json& args) {
  if (command == "plugin:window|show") return window.show();
  if (command == "plugin:window|set_focus") return window.set_focus();
  if (command == "plugin:window|minimize") return window.minimize();
  if (command == "plugin:window|close") return window.request_close();
  if (command == "plugin:window|start_dragging") return window.start_dragging();
  if (command == "plugin:window|internal_toggle_maximize") return window.toggle_maximize();
  if (command == "plugin:window|set_theme") {
    // A missing theme, or args that are not an object, count the same as an explicit null and pass
    // no theme to the window.
    const auto theme = args.is_object() && args.contains("theme") ? args["theme"] : nlohmann::json();
    if (theme.is_null()) return window.set_theme(std::nullopt);
    // The flag means dark: "dark" gives true, "light" gives false.
    if (theme == "light" || theme == "dark") return window.set_theme(theme == "dark");
    return std::unexpected(std::string("invalid args `theme` for command set_theme"));
  }
  return std::unexpected("command " + std::string(command) + " not found");
}

}  // namespace

Bridge::Bridge(HostApp& app, WebWindow& window, WebKitUserContentManager* content) : app_(app), window_(window) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  // The signal carries a raw pointer to this object, so the Bridge must keep its address and stay
  // alive as long as messages can arrive.
  g_signal_connect(content, "script-message-with-reply-received::wexo", G_CALLBACK(on_message), this);

  // Only the top frame of the program's own page gets the host object.
  const std::string own_pages = std::string(app_config::kPageOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  const auto source = bridge_script(app.bridge_token());
  // Injection at document start puts the host object in place before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(script);
}

// Returns TRUE on every path, which tells WebKit that the message is handled; the answer itself
// may follow later through the reference held by PendingReply.
gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto& bridge = *static_cast<Bridge*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    pending->error("invalid bridge message");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const std::string message(text);
  g_free(text);

  // With exceptions turned off, malformed text gives a discarded value, which the next line tests
  // for.
  const auto msg = nlohmann::json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    pending->error("invalid bridge message");
    return TRUE;
  }
  const std::string command = msg["cmd"];
  const nlohmann::json args = msg.contains("args") ? msg["args"] : nlohmann::json::object();

  // The token is known only to the script injected into the top frame of our own page; the address is the
  // view's committed one, so a page elsewhere (which navigation refuses anyway) is never trusted.
  const char* uri = webkit_web_view_get_uri(bridge.window_.view());
  const std::string own_prefix = std::string(app_config::kPageOrigin) + "/";
  const app_config::Caller caller{
      .window_label = bridge.window_.label(),
      .top_frame = msg.contains("token") && msg["token"] == bridge.app_.bridge_token(),
      .own_page = uri && std::string_view(uri).starts_with(own_prefix),
  };
  // The branches below compare the name returned here, not the one the page sent: the injected
  // script sends "listen", while the branch tests for "plugin:event|listen".
  const auto full = app_config::authorize(command, caller);
  log::debug("wexo_lib::host", "[bridge] {} from window {}", command, caller.window_label);
  if (!full) {
    log::warn("wexo_lib::host", "[bridge] Refused {}: {}", command, full.error());
    pending->error(full.error());
    return TRUE;
  }

  if (*full == app_config::kIpcInvokeCommand) {
    // The reply handle travels with the reply: its last reference is dropped on the main thread.
    app::ipc_invoke_async(bridge.app_, args.dump(), [pending = std::move(pending)](const app::IpcReply& reply) {
      if (reply) {
        pending->value(*reply);
      } else {
        pending->error(reply.error());
      }
    });
    return TRUE;
  }

  if (*full == "plugin:event|listen" || *full == "plugin:event|unlisten") {
    // Ids must be non-negative integers; -1 or 1.5 is refused before the typed reads below.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() || !args.contains("id") ||
        !args["id"].is_number_unsigned()) {
      pending->error("invalid args for command " + std::string(*full));
      return TRUE;
    }
    const std::string event = args["event"];
    const std::uint64_t id = args["id"];
    if (*full == "plugin:event|listen") {
      // A set, so registering the same id twice still delivers an event to it once.
      bridge.listeners_[event].insert(id);
    } else if (auto it = bridge.listeners_.find(event); it != bridge.listeners_.end()) {
      // Removing an unknown id is harmless and is answered with null as well. The event's entry
      // may stay behind with an empty set, which emit skips.
      it->second.erase(id);
    }
    pending->value("null");
    return TRUE;
  }

  if (*full == app_config::kOpenUrlCommand) {
    // A missing or non-string url becomes an empty string, which leaves the outcome to open_url.
    const auto url = args.is_object() && args.contains("url") && args["url"].is_string()
                         ? args["url"].get<std::string>()
                         : std::string();
    if (auto opened = open_url(url); !opened) {
      pending->error(opened.error());
    } else {
      pending->value("null");
    }
    return TRUE;
  }

  // Whatever was authorized but not matched above is tried as a window command.
  if (auto done = run_window_command(bridge.window_, *full, args); !done) {
    log::debug("wexo_lib::host", "[bridge] {} failed: {}", *full, done.error());
    pending->error(done.error());
  } else {
    pending->value("null");
  }
  return TRUE;
}

// payload_json goes into the script unescaped and must be valid JSON, while the event name and ids
// are serialized here. Event "x" with payload 1 and listeners 1 and 3 gives
// window.__WEXO_HOST_EMIT__("x",1,[1,3]);
void Bridge::emit(std::string_view event, const std::string& payload_json) {
  const auto it = listeners_.find(event);
  if (it == listeners_.end() || it->second.empty()) return;
  std::string script = "window.__WEXO_HOST_EMIT__(" + nlohmann::json(event).dump() + "," + payload_json + "," +
                       nlohmann::json(it->second).dump() + ");";
  // The script finishes after emit has returned, so the name for the log line lives on the heap;
  // the callback takes ownership and frees it.
  auto* name = new std::string(event);
  webkit_web_view_evaluate_javascript(
      window_.view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> event_name(static_cast<std::string*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (error) {
          log::warn("wexo_lib::host", "[events] Failed to emit {}: {}", *event_name, error->message);
          g_error_free(error);
        }
        if (value) g_object_unref(value);
      },
      name);
}

// Builds the page's half of the protocol. The token is inserted as a JSON string, which is also a
// valid script literal. A reply with "e" is thrown, otherwise "r" is the result. listen stores its
// handler before the host is told, so an early event finds it, and removes it again if the host
// refuses. Ids start at 1 in each new page, which is why the host must forget the old page's
// listeners. emit catches what a handler throws, so the remaining ones still run.
std::string bridge_script(std::string_view token) {
  // Captured before any page script runs, so a page cannot swap the channel out from under the host object.
  return R"JS((() => {
  const channel = window.webkit.messageHandlers.wexo;
  const postMessage = channel.postMessage.bind(channel);
  const { stringify, parse } = JSON;
  const token = )JS" + nlohmann::json(token).dump() + R"JS(;
  const handlers = new Map();
  let nextId = 1;
  const call = (cmd, args) =>
    postMessage(stringify({ token, cmd, args: args === undefined ? {} : args })).then((text) => {
      const reply = parse(text);
      if ("e" in reply) throw reply.e;
      return reply.r;
    });
  const host = {
    invoke: (command, args) => call(command, args),
    listen: (event, handler) => {
      const id = nextId++;
      handlers.set(id, { event, handler });
      return call("listen", { event, id }).then(
        () => () => {
          handlers.delete(id);
          return call("unlisten", { event, id });
        },
        (error) => {
          handlers.delete(id);
          throw error;
        },
      );
    },
  };
  const emit = (event, payload, ids) => {
    for (const id of ids) {
      const entry = handlers.get(id);
      if (!entry || entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, "__WEXO_HOST__", { value: Object.freeze(host) });
  Object.defineProperty(window, "__WEXO_HOST_EMIT__", { value: emit });
})();)JS";
}

}  // namespace wexo::host
