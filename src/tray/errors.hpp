// Error codes and messages of the tray area.
#pragma once

#include <string_view>

namespace wexo::tray::errors {

// Pairs codes with their messages as views of string literals, so they need no set-up and stay
// valid for the whole run. The tray code copies both into std::string when it builds an error, and
// puts the details, such as the file or the node id, in JSON beside them.
inline constexpr std::string_view kIconNotFound = "TRAY_ICON_NOT_FOUND";
inline constexpr std::string_view kIconNotFoundMsg = "Failed to resolve tray icon";
inline constexpr std::string_view kIconLoadFailed = "TRAY_ICON_LOAD_FAILED";
inline constexpr std::string_view kIconLoadFailedMsg = "Failed to load tray icon";
inline constexpr std::string_view kInitializeFailed = "TRAY_INITIALIZE_FAILED";
inline constexpr std::string_view kInitializeFailedMsg = "Failed to initialize tray icon";
inline constexpr std::string_view kNotInitialized = "TRAY_NOT_INITIALIZED";
inline constexpr std::string_view kNotInitializedMsg = "Tray icon is not initialized";
// One code covers two failures; the two messages below tell an icon update from a menu update.
inline constexpr std::string_view kUpdateFailed = "TRAY_UPDATE_FAILED";
inline constexpr std::string_view kUpdateIconMsg = "Failed to update tray icon";
inline constexpr std::string_view kUpdateMenuMsg = "Failed to update tray menu";
inline constexpr std::string_view kNodeNotFound = "TRAY_NODE_NOT_FOUND";
inline constexpr std::string_view kNodeNotFoundMsg = "The selected tray node is not available";
inline constexpr std::string_view kInvalidMode = "INVALID_CONNECTION_MODE";
inline constexpr std::string_view kInvalidModeMsg = "Unsupported connection mode";

}  // namespace wexo::tray::errors
