// The default window icon of the application context: 32 x 32 pixels, 8-bit RGBA, row by row.
#pragma once

#include <span>

namespace wexo::app_config {

inline constexpr int kWindowIconSize = 32;

std::span<const unsigned char> window_icon_rgba();

}  // namespace wexo::app_config
