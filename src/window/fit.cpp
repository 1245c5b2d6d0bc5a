#include "window/fit.hpp"

#include <algorithm>
#include <cmath>

namespace wexo::window {

double usable_scale_factor(double scale_factor) {
  // std::max with a NaN first argument would keep the NaN.
  if (std::isnan(scale_factor) || scale_factor < kLowestScaleFactor) return kLowestScaleFactor;
  return scale_factor;
}

LogicalSize fit_target(double scale_factor, std::uint32_t work_width, std::uint32_t work_height) {
  const double s = usable_scale_factor(scale_factor);
  return {
      std::min(std::max(static_cast<double>(work_width) / s - kWorkAreaMargin, kMinFitWidth), kMaxFitWidth),
      std::min(std::max(static_cast<double>(work_height) / s - kWorkAreaMargin, kMinFitHeight), kMaxFitHeight),
  };
}

void fit_main_window_size(lib::WindowHandle& window) {
  auto monitor = window.current_monitor();
  if (!monitor || !*monitor) return;
  const double s = usable_scale_factor((*monitor)->scale_factor);
  const auto target = fit_target(s, (*monitor)->work_width, (*monitor)->work_height);

  auto size = window.inner_size();
  if (!size) return;
  // The inner size is converted with the monitor's factor, the one the target was computed with.
  const double width = static_cast<double>(size->width) / s;
  const double height = static_cast<double>(size->height) / s;
  if (std::abs(width - target.width) < 1 && std::abs(height - target.height) < 1) return;

  (void)window.set_logical_size(target.width, target.height);
  (void)window.center();
}

}  // namespace wexo::window
