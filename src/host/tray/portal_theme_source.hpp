// The desktop's colour scheme from the settings portal (org.freedesktop.portal.Settings, key
// org.freedesktop.appearance color-scheme), read and watched over the session bus with GIO. Every call
// runs on the watcher thread, which gets a main context of its own for the signals.
#pragma once

#include <atomic>

#include <gio/gio.h>

#include "taskbar_theme/taskbar_theme.hpp"

namespace wexo::host {

class PortalThemeSource final : public taskbar_theme::ThemeSource {
 public:
  PortalThemeSource() = default;
  ~PortalThemeSource() override;
  PortalThemeSource(const PortalThemeSource&) = delete;
  PortalThemeSource& operator=(const PortalThemeSource&) = delete;

  // 1 (prefer dark) and 0 (no preference) read as dark, 2 (prefer light) as light; no answer is nullopt, and
  // late when the read timed out (a portal owns the name but is slow). Only the first read may have the bus
  // start the portal.
  taskbar_theme::ThemeReading read_dark() override;
  // Waits for a change of the setting or, while no portal has answered, for one to come up on the bus.
  // Fails only without a session bus.
  bool wait_change(std::stop_token stop) override;

 private:
  bool connect();
  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);
  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self);

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint setting_subscription_ = 0;
  guint owner_subscription_ = 0;
  std::atomic<bool> changed_{false};
  bool asked_ = false;     // a read has been sent (and with it the one start of the portal)
  bool answered_ = false;  // the portal that owns the name now has answered a read
};

}  // namespace wexo::host
