#pragma once

#include <string_view>

namespace wexo::lib {

// Reverse-domain identifier of the application; names the per-user data folder.
inline constexpr std::string_view kAppIdentifier = "app.wexo.client";
inline constexpr std::string_view kProductName = "Wexo";

}  // namespace wexo::lib
