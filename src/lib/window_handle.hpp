// The host's windows as the backend sees them: one window entry of the application context, and the calls
// that main-window management makes on a live window. Every call runs on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace wexo::lib {

// One window entry of the application context; sizes are logical pixels.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  bool decorations = true;
};

struct MonitorInfo {
  double scale_factor = 1.0;
  std::uint32_t work_width = 0;   // physical pixels, without panels and taskbars
  std::uint32_t work_height = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Failures carry the host's own text.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;

  // Nothing when the window is on no known monitor.
  virtual std::expected<std::optional<MonitorInfo>, std::string> current_monitor() = 0;
  virtual std::expected<PhysicalSize, std::string> inner_size() = 0;
  virtual std::expected<void, std::string> set_logical_size(double width, double height) = 0;
  virtual std::expected<void, std::string> center() = 0;
  virtual std::expected<bool, std::string> is_minimized() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> minimize() = 0;
  // Hidden after it had been shown (closed to the tray); a window the page has not shown yet is not.
  virtual std::expected<bool, std::string> is_hidden() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
};

}  // namespace wexo::lib
