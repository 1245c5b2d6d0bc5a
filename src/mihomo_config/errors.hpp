// Error codes and messages of the core configuration writer, kept in one place.
#pragma once

#include <string_view>

namespace wexo::mihomo_config::errors {

// Views of string literals, valid for the whole run; code that builds an error copies them into
// strings.
inline constexpr std::string_view kAccountMissingCode = "MIHOMO_CONFIG_ACCOUNT_MISSING";
inline constexpr std::string_view kAccountMissingMessage = "An account UUID is required to build the mihomo config";
inline constexpr std::string_view kNoRenderableCode = "NO_RENDERABLE_NODES";
inline constexpr std::string_view kNoRenderableMessage =
    "No account nodes could be rendered into a usable mihomo configuration";
inline constexpr std::string_view kRenderFailedCode = "MIHOMO_CONFIG_RENDER_FAILED";
inline constexpr std::string_view kRenderFailedMessage = "Failed to render mihomo config to YAML";

// One code shared by the four messages below, so a caller that must tell a failed folder creation,
// write, apply or removal apart needs the message as well.
inline constexpr std::string_view kWriteFailedCode = "MIHOMO_CONFIG_WRITE_FAILED";
inline constexpr std::string_view kCreateDirMessage = "Failed to create mihomo working directory";
// Also reported for the node record file, when its write fails or its digest cannot be computed;
// the path in the details tells which file it was.
inline constexpr std::string_view kWriteFileMessage = "Failed to write mihomo config file";
inline constexpr std::string_view kApplyPendingMessage = "Failed to apply pending mihomo config file";
inline constexpr std::string_view kRemovePendingMessage = "Failed to remove pending mihomo config file";

}  // namespace wexo::mihomo_config::errors
