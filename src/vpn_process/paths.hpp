// Where the core's files are: its working folder (configuration, staged downloads) and its executable.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::vpn_process {

inline constexpr std::string_view kWorkDirName = "mihomo";
// The core build this platform asks the account service for.
inline constexpr std::string_view kCoreTarget = "linux-x64";

// <app data>/mihomo, or MIHOMO_WORK_DIR_UNAVAILABLE. Creates nothing.
Result<std::filesystem::path> mihomo_work_dir(lib::AppHandle& app);

// The installed core when it is an existing file (links followed), else MIHOMO_BINARY_NOT_FOUND.
Result<std::filesystem::path> mihomo_binary_path();

}  // namespace wexo::vpn_process
