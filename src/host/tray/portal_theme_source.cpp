#include "host/tray/portal_theme_source.hpp"

#include <cstring>
#include <mutex>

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

// No portal on the bus (yet), or none that answers in time; a portal that answers with an error of its own
// (for instance an unknown setting) is there and will announce changes.
bool unreachable(const GError* error) {
  if (!error) return true;
  if (error->domain == G_IO_ERROR) return error->code == G_IO_ERROR_TIMED_OUT;
  return error->domain == G_DBUS_ERROR &&
         (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
          error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
          error->code == G_DBUS_ERROR_TIMED_OUT || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
          error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED);
}

}  // namespace

PortalThemeSource::~PortalThemeSource() {
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_clear_object(&bus_);
  if (context_) g_main_context_unref(context_);
}

bool PortalThemeSource::connect() {
  if (subscription_) return true;
  if (!context_) {
    // Signals are delivered to the thread-default context at subscription time: this thread's own.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  if (!bus_) {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return false;
  }
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kPortal, kSettings, "SettingChanged", kPath, kNamespace,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, this, nullptr);
  return subscription_ != 0;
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

std::optional<bool> PortalThemeSource::read_dark() {
  // Subscribed before reading, so a change right after the read is not lost.
  if (!connect()) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kPortal, kPath, kSettings, "Read",
                                                g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, nullptr, &error);
  portal_missing_ = !reply && unreachable(error);
  g_clear_error(&error);
  if (!reply) return std::nullopt;
  GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
  g_variant_unref(reply);
  std::optional<bool> dark;
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) dark = g_variant_get_uint32(value) != 2;
  if (value) g_variant_unref(value);
  return dark;
}

bool PortalThemeSource::wait_change(std::stop_token stop) {
  // A portal that is not there sends no change when it comes up: fail, so the watcher reads again later.
  if (portal_missing_ || !connect()) return false;
  std::stop_callback wake(stop, [this] { g_main_context_wakeup(context_); });
  while (!changed_.exchange(false)) {
    if (stop.stop_requested()) return false;
    g_main_context_iteration(context_, TRUE);
  }
  return true;
}

}  // namespace wexo::host
