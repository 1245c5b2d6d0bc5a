#include "taskbar_theme/taskbar_theme.hpp"

#include "lib/logging.hpp"
#include "platform/thread_name.hpp"
#include "state/bridge_state.hpp"
#include "tray/refresh.hpp"

namespace wexo::taskbar_theme {

void TaskbarTheme::start_taskbar_theme_watcher(lib::AppHandle& app) {
  if (started_.exchange(true)) return;
  auto spawned = app.spawn(std::string(kWatcherThreadName), [this, &app] {
    platform::set_current_thread_name(kWatcherThreadName);
    watch_taskbar_theme(app, app.state().shutdown.get_token());
  });
  // The flag stays set: the tray works on with the icon it has, and no later call tries again.
  if (!spawned) {
    log::warn("wexo_lib::windows_theme", "[tray] Failed to start taskbar theme watcher: {}",
              spawned.error().fmt_debug());
  }
}

void TaskbarTheme::watch_taskbar_theme(lib::AppHandle& app, std::stop_token stop) {
  // No answer counts as dark.
  const auto store = [&] { return dark_.exchange(source_.read_dark().value_or(true)); };

  // The tray was first drawn on the assumption of a dark taskbar.
  if (const bool before = store(); before != dark_.load()) tray::refresh_tray(app);

  while (!stop.stop_requested()) {
    if (!source_.wait_change(stop)) {
      if (stop.stop_requested()) return;
      if (!app.clock().sleep_ms(kRetryDelayMs, stop)) return;
      // The source could not watch (no session bus yet at login): read again, so the icon follows the real
      // shade once it answers.
      if (const bool before = store(); before != dark_.load()) tray::refresh_tray(app);
      continue;
    }
    // Any change of the setting rebuilds; the rebuild reads the stored answer.
    store();
    tray::refresh_tray(app);
  }
}

}  // namespace wexo::taskbar_theme
