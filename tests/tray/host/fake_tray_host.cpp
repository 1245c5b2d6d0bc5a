// A desktop stand-in on the session bus for the tray check.
//   fake_tray_host [--light] [--late-reads=<n>] [--silent]: a status-notifier watcher that logs each item that
//     registers ("REGISTER <sender> <path>"), and a settings portal whose colour scheme starts as dark (or
//     light) and flips between dark and light on SIGUSR1, announcing each flip with SettingChanged. Each read
//     is logged ("READ <n>"); the first <n> are answered only after 3 s (past the program's 2 s limit), and a
//     silent portal answers none.
//   fake_tray_host menu <sender> <item path>: the item's menu as the desktop reads it (dbusmenu GetLayout):
//     "REVISION <n>", then one line per entry, depth first: "<depth>|<kind>|<label>|<enabled|disabled>|<mark>"
//     with kind item, check, submenu or separator and mark on, off or - (not a check item).
//   fake_tray_host click <sender> <item path> <label>: sends "clicked" for the first entry with that label,
//     as a desktop does when the user picks it.
//   fake_tray_host signals <sender>: prints "WATCHING", then one line per signal the sender emits, with the
//     milliseconds since it started: "LAYOUT <revision> <parent> @<ms>" (dbusmenu LayoutUpdated),
//     "PROPS <id>:<property>=<value>... @<ms>" (ItemsPropertiesUpdated), "SIGNAL <interface>.<name> @<ms>".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>

namespace {

constexpr const char* kWatcherXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";
constexpr const char* kPortalXml = R"(<node><interface name="org.freedesktop.portal.Settings">
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
</interface></node>)";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

guint32 scheme = 1;  // 1 prefer dark, 2 prefer light
GDBusConnection* bus = nullptr;
int reads = 0;
int late_reads = 0;
bool silent = false;
constexpr guint kLateAnswerMs = 3000;

void answer_read(GDBusMethodInvocation* invocation) {
  // The older portal form: the value wrapped in one variant more.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(v)", g_variant_new("v", g_variant_new_uint32(scheme))));
}

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "RegisterStatusNotifierItem")) {
    const gchar* item = nullptr;
    g_variant_get(params, "(&s)", &item);
    std::printf("REGISTER %s %s\n", sender, item);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Read")) {
    std::printf("READ %d\n", ++reads);
    if (silent) {
      // Never answered: the caller's own limit ends its wait.
    } else if (reads <= late_reads) {
      g_timeout_add(kLateAnswerMs, [](gpointer invocation) {
        answer_read(static_cast<GDBusMethodInvocation*>(invocation));
        return G_SOURCE_REMOVE;
      }, invocation);
    } else {
      answer_read(invocation);
    }
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  std::fflush(stdout);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
  if (g_str_equal(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
  if (g_str_equal(property, "ProtocolVersion")) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

gboolean flip(gpointer) {
  scheme = scheme == 1 ? 2 : 1;
  g_dbus_connection_emit_signal(bus, nullptr, kPortalPath, "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                nullptr);
  std::printf("SCHEME %u\n", scheme);
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// --- The menu side: what a tray host asks of an item's exported menu.

GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
               const GVariantType* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "%s.%s: %s\n", iface, method, error->message);
    g_clear_error(&error);
  }
  return reply;
}

// The object path of the item's menu, or "" when it has none.
std::string menu_path(const char* sender, const char* item) {
  GVariant* reply = call(sender, item, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"));
  if (!reply) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string path = g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return path;
}

struct Entry {
  gint32 id = 0;
  int depth = 0;
  std::string kind, label, mark;
  bool enabled = true;
};

// Walks one (ia{sv}av) node; the root (depth -1) itself is not an entry.
void walk(GVariant* node, int depth, std::vector<Entry>& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  if (depth >= 0) {
    Entry e{.id = id, .depth = depth, .kind = "item", .mark = "-"};
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text)) e.label = text;
    if (g_variant_lookup(props, "type", "&s", &text) && std::strcmp(text, "separator") == 0) e.kind = "separator";
    if (g_variant_lookup(props, "children-display", "&s", &text) && std::strcmp(text, "submenu") == 0) {
      e.kind = "submenu";
    }
    if (g_variant_lookup(props, "toggle-type", "&s", &text) && std::strcmp(text, "checkmark") == 0) {
      gint32 state = 0;
      g_variant_lookup(props, "toggle-state", "i", &state);
      e.kind = "check";
      e.mark = state == 1 ? "on" : "off";
    }
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
    out.push_back(e);
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&iter, "v", &child)) {
    walk(child, depth + 1, out);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

bool layout(const char* sender, const std::string& menu, guint32& revision, std::vector<Entry>& entries) {
  GVariant* reply = call(sender, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                         G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!reply) return false;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  walk(root, -1, entries);
  g_variant_unref(root);
  g_variant_unref(reply);
  return true;
}

int print_menu(const char* sender, const char* item) {
  const std::string menu = menu_path(sender, item);
  guint32 revision = 0;
  std::vector<Entry> entries;
  if (menu.empty() || !layout(sender, menu, revision, entries)) return 1;
  std::printf("REVISION %u\n", revision);
  for (const auto& e : entries) {
    std::printf("%d|%s|%s|%s|%s\n", e.depth, e.kind.c_str(), e.label.c_str(), e.enabled ? "enabled" : "disabled",
                e.mark.c_str());
  }
  return 0;
}

int click(const char* sender, const char* item, const char* label) {
  const std::string menu = menu_path(sender, item);
  guint32 revision = 0;
  std::vector<Entry> entries;
  if (menu.empty() || !layout(sender, menu, revision, entries)) return 1;
  for (const auto& e : entries) {
    if (e.label != label) continue;
    GVariant* reply = call(sender, menu.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (!reply) return 1;
    g_variant_unref(reply);
    std::printf("CLICKED %d\n", e.id);
    return 0;
  }
  std::fprintf(stderr, "no menu entry labelled %s\n", label);
  return 1;
}

// --- What the item sends: the signals a desktop reacts to.

gint64 started_ms = 0;

std::string text(GVariant* value) {
  gchar* printed = g_variant_print(value, FALSE);
  std::string out = printed;
  g_free(printed);
  return out;
}

void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar* iface, const gchar* name,
               GVariant* params, gpointer) {
  const long long at = g_get_monotonic_time() / 1000 - started_ms;
  if (g_str_equal(name, "LayoutUpdated") && g_variant_is_of_type(params, G_VARIANT_TYPE("(ui)"))) {
    guint32 revision = 0;
    gint32 parent = 0;
    g_variant_get(params, "(ui)", &revision, &parent);
    std::printf("LAYOUT %u %d @%lld\n", revision, parent, at);
  } else if (g_str_equal(name, "ItemsPropertiesUpdated") &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(a(ia{sv})a(ias))"))) {
    std::string line = "PROPS";
    GVariantIter* items = nullptr;
    g_variant_get(params, "(a(ia{sv})@a(ias))", &items, nullptr);
    gint32 id = 0;
    GVariantIter* props = nullptr;
    while (g_variant_iter_next(items, "(ia{sv})", &id, &props)) {
      const gchar* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(props, "{&sv}", &key, &value)) {
        line += " " + std::to_string(id) + ":" + key + "=" + text(value);
        g_variant_unref(value);
      }
      g_variant_iter_free(props);
    }
    g_variant_iter_free(items);
    std::printf("%s @%lld\n", line.c_str(), at);
  } else {
    std::printf("SIGNAL %s.%s @%lld\n", iface, name, at);
  }
  std::fflush(stdout);
}

int watch_signals(const char* sender) {
  started_ms = g_get_monotonic_time() / 1000;
  g_dbus_connection_signal_subscribe(bus, sender, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_signal, nullptr, nullptr);
  // The bus has the match rule once it answers a call sent after it.
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                         G_VARIANT_TYPE("(s)"));
  if (!reply) return 1;
  g_variant_unref(reply);
  std::printf("WATCHING\n");
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  return 0;
}

int serve(bool light) {
  if (light) scheme = 2;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
  GDBusNodeInfo* watcher = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  GDBusNodeInfo* portal = g_dbus_node_info_new_for_xml(kPortalXml, nullptr);
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", watcher->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, kPortalPath, portal->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.portal.Desktop"}) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return 1;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1) {  // not the primary owner: something else already plays this part
      std::fprintf(stderr, "cannot own %s\n", name);
      return 1;
    }
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, flip, nullptr);
  g_unix_signal_add(SIGTERM, quit, loop);
  std::printf("READY\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool menu = argc == 4 && std::strcmp(argv[1], "menu") == 0;
  const bool clicks = argc == 5 && std::strcmp(argv[1], "click") == 0;
  const bool signals = argc == 3 && std::strcmp(argv[1], "signals") == 0;
  if (menu || clicks || signals) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    if (signals) return watch_signals(argv[2]);
    return menu ? print_menu(argv[2], argv[3]) : click(argv[2], argv[3], argv[4]);
  }
  bool light = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--light") == 0) {
      light = true;
    } else if (std::strncmp(argv[i], "--late-reads=", 13) == 0) {
      late_reads = std::atoi(argv[i] + 13);
    } else if (std::strcmp(argv[i], "--silent") == 0) {
      silent = true;
    } else {
      std::fprintf(stderr,
                   "usage: fake_tray_host [--light] [--late-reads=<n>] [--silent] | menu <sender> <item> |"
                   " click <sender> <item> <label> | signals <sender>\n");
      return 2;
    }
  }
  return serve(light);
}

