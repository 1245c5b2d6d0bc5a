// Fitting the main window to the work area of its monitor, in logical pixels.
#pragma once

#include <cstdint>

#include "lib/window_handle.hpp"

namespace wexo::window {

inline constexpr double kLowestScaleFactor = 0.01;
inline constexpr double kWorkAreaMargin = 24;
inline constexpr double kMinFitWidth = 360, kMinFitHeight = 560;
inline constexpr double kMaxFitWidth = 400, kMaxFitHeight = 770;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The scale factor used for the fit: at least kLowestScaleFactor; not-a-number counts as the lowest.
double usable_scale_factor(double scale_factor);

// The target size for a work area of work_width x work_height physical pixels; not rounded.
LogicalSize fit_target(double scale_factor, std::uint32_t work_width, std::uint32_t work_height);

// Resizes and centres the window when its size is 1 logical pixel or more off the target; a window without
// a monitor, or whose queries fail, is left alone. Failures of the resize and the centring are dropped.
void fit_main_window_size(lib::WindowHandle& window);

}  // namespace wexo::window
