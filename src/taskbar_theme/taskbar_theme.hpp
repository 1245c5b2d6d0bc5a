// Whether the taskbar is dark, so the tray shows the matching icon variant, and the thread that follows
// changes of that setting. The answer comes from a ThemeSource (the desktop portal on Linux); it is cached,
// and until the source has answered the taskbar counts as dark.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "lib/app_handle.hpp"

namespace wexo::taskbar_theme {

// One read of the setting.
struct ThemeReading {
  std::optional<bool> dark;  // true dark, false light; nullopt when the desktop gives no answer
  bool late = false;         // the desktop is there but did not answer in time: worth asking again
};

class ThemeSource {
 public:
  virtual ~ThemeSource() = default;
  // The desktop's answer now. Watcher thread only.
  virtual ThemeReading read_dark() = 0;
  // Blocks until the setting may have changed (true), or until the source fails or stop is requested (false).
  // Watcher thread only.
  virtual bool wait_change(std::stop_token stop) = 0;
};

// Within the 15 bytes Linux allows for a thread name.
inline constexpr std::string_view kWatcherThreadName = "taskbar-theme";
inline constexpr std::uint64_t kRetryDelayMs = 5000;
// A late read is asked again after these, doubling from the first up to the cap, until one answers.
inline constexpr std::uint64_t kLateReadFirstDelayMs = 2000;
inline constexpr std::uint64_t kLateReadMaxDelayMs = 60000;

class TaskbarTheme {
 public:
  explicit TaskbarTheme(ThemeSource& source) : source_(source) {}

  // The cached answer; never blocks, so the main thread can ask it during a tray build.
  bool taskbar_is_dark() const { return dark_.load(); }

  // Starts the watcher thread on the first call; later calls do nothing.
  void start_taskbar_theme_watcher(lib::AppHandle& app);

  // The watcher's body: takes the first answer (asking for a tray rebuild when it is not the assumed dark),
  // then after every change re-reads the setting and asks for a rebuild. A failed wait is retried after
  // kRetryDelayMs with a fresh read (a rebuild only when the answer differs). A late read is read again after
  // kLateReadFirstDelayMs, doubling up to kLateReadMaxDelayMs, until one is not late (a rebuild when the
  // answer differs); meanwhile no change is waited for, as the next read sees it. Returns when stop is
  // requested.
  void watch_taskbar_theme(lib::AppHandle& app, std::stop_token stop);

 private:
  ThemeSource& source_;
  std::atomic<bool> dark_{true};
  std::atomic<bool> started_{false};
};

}  // namespace wexo::taskbar_theme
