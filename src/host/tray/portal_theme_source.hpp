// The desktop's colour scheme from the settings portal (org.freedesktop.portal.Settings, key
// org.freedesktop.appearance color-scheme), read and watched over the session bus with GIO. Every call
// runs on the watcher thread, which gets a main context of its own for the change signal.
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

  // 1 (prefer dark) and 0 (no preference) read as dark, 2 (prefer light) as light; no answer is nullopt.
  std::optional<bool> read_dark() override;
  // Fails at once while the last read found no portal, so the watcher retries the read after its delay.
  bool wait_change(std::stop_token stop) override;

 private:
  bool connect();
  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::atomic<bool> changed_{false};
  bool portal_missing_ = false;  // the last read found no portal to answer
};

}  // namespace wexo::host
