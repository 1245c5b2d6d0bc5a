// A desktop stand-in on the session bus for the tray check: a status-notifier watcher that logs each item
// that registers ("REGISTER <sender> <path>"), and a settings portal whose colour scheme starts as dark and
// flips between dark and light on SIGUSR1, announcing each flip with SettingChanged.
#include <csignal>
#include <cstdio>
#include <initializer_list>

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

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (g_str_equal(method, "RegisterStatusNotifierItem")) {
    const gchar* item = nullptr;
    g_variant_get(params, "(&s)", &item);
    std::printf("REGISTER %s %s\n", sender, item);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Read")) {
    // The older portal form: the value wrapped in one variant more.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new("v", g_variant_new_uint32(scheme))));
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

}  // namespace

int main() {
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
