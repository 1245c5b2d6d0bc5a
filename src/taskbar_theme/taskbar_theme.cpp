#include "taskbar_theme/taskbar_theme.hpp"

#include <algorithm>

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
  bool late = false;
  std::uint64_t late_delay = kLateReadFirstDelayMs;
  // Stores a fresh answer (no answer counts as dark) and says whether the shade changed.
  const auto read = [&] {
    const auto reading = source_.read_dark();
    late = reading.late;
    if (!late) late_delay = kLateReadFirstDelayMs;
    const bool dark = reading.dark.value_or(true);
    return dark_.exchange(dark) != dark;
  };

  // The tray was first drawn on the assumption of a dark taskbar.
  if (read()) tray::refresh_tray(app);

  while (!stop.stop_requested()) {
    if (late) {
      // A desktop that is slow to start answers later; one that never does is asked less and less often.
      if (!app.clock().sleep_ms(late_delay, stop)) return;
      late_delay = std::min(late_delay * 2, kLateReadMaxDelayMs);
      if (read()) tray::refresh_tray(app);
      continue;
    }
    if (!source_.wait_change(stop)) {
      if (stop.stop_requested()) return;
      if (!app.clock().sleep_ms(kRetryDelayMs, stop)) return;
      // The source could not watch (no session bus yet at login): read again, so the icon follows the real
      // shade once it answers.
      if (read()) tray::refresh_tray(app);
      continue;
    }
    // Any change of the setting rebuilds; the rebuild reads the stored answer.
    read();
    tray::refresh_tray(app);
  }
}

}  // namespace wexo::taskbar_theme
