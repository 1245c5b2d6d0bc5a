#include "host/tray/portal_theme_source.hpp"

#include <cstring>
#include <initializer_list>

namespace wexo::host {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr int kReadTimeoutMs = 2000;

// Older portals wrap the value in one variant more than newer ones.
GVariant* unwrap(GVariant* value) {
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  return value;
}

}  // namespace

PortalThemeSource::~PortalThemeSource() {
  for (guint id : {setting_subscription_, owner_subscription_}) {
    if (bus_ && id) g_dbus_connection_signal_unsubscribe(bus_, id);
  }
  g_clear_object(&bus_);
  if (context_) g_main_context_unref(context_);
}

bool PortalThemeSource::connect() {
  if (setting_subscription_ && owner_subscription_) return true;
  if (!context_) {
    // Signals are delivered to the thread-default context at subscription time: this thread's own.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  if (!bus_) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return false;
  }
  if (!setting_subscription_) {
    setting_subscription_ =
        g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, this, nullptr);
  }
  if (!owner_subscription_) {
    owner_subscription_ = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kPortal,
        G_DBUS_SIGNAL_FLAGS_NONE, &on_owner_changed, this, nullptr);
  }
  return setting_subscription_ && owner_subscription_;
}

void PortalThemeSource::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar*, GVariant* parameters, gpointer self) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, nullptr);
  if (std::strcmp(ns, kNamespace) == 0 && std::strcmp(key, kKey) == 0) {
    static_cast<PortalThemeSource*>(self)->changed_.store(true);
  }
}

void PortalThemeSource::on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant* parameters, gpointer self) {
  auto& source = *static_cast<PortalThemeSource*>(self);
  const gchar* new_owner = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
  if (*new_owner == '\0') {
    source.answered_ = false;  // the next portal is read afresh
  } else if (!source.answered_) {
    // A portal that came up after a read found none (or a failed start of it): read it now.
    source.changed_.store(true);
  }
}

taskbar_theme::ThemeReading PortalThemeSource::read_dark() {
  // Subscribed before reading, so a change or a portal coming up right after the read is not lost.
  if (!connect()) return {};
  // The bus may start the portal for the first read only: a portal that fails to start (or hangs) is not
  // started again on every read, and one that comes up later is seen on the bus.
  const GDBusCallFlags flags = asked_ ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  asked_ = true;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortal, kPath, kSettings, "Read",
                                                g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                flags, kReadTimeoutMs, nullptr, &error);
  answered_ = reply != nullptr;
  if (!reply) {
    // A portal that is not there comes up on the bus (seen as a change); one that is there but slow does not.
    const bool late = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    g_clear_error(&error);
    return {.late = late};
  }
  GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
  g_variant_unref(reply);
  taskbar_theme::ThemeReading reading;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) reading.dark = g_variant_get_uint32(value) != 2;
  if (value) g_variant_unref(value);
  return reading;
}

bool PortalThemeSource::wait_change(std::stop_token stop) {
  if (!connect()) return false;
  std::stop_callback wake(stop, [this] { g_main_context_wakeup(context_); });
  while (!changed_.exchange(false)) {
    if (stop.stop_requested()) return false;
    g_main_context_iteration(context_, TRUE);
  }
  return true;
}

}  // namespace wexo::host
