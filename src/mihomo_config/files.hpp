// The core configuration files in the core's working folder. Every write replaces the file with one
// rename(2) (never a removal first), mode 0600: the file holds the control secret and the account uuid.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::mihomo_config {

inline constexpr std::string_view kConfigFileName = "config.yaml";
inline constexpr std::string_view kPendingFileName = "config.pending.yaml";

// Creates the folder and missing parents (0700); an existing folder is fine.
Status create_work_dir(const std::filesystem::path& work_dir);

// Writes text as work_dir/file_name atomically; returns the file's path.
Result<std::filesystem::path> write_config_file(const std::filesystem::path& work_dir, std::string_view file_name,
                                                std::string_view text);

// Moves config.pending.yaml over config.yaml; false when there is no pending file.
Result<bool> apply_pending_config(const std::filesystem::path& work_dir);

// Removes config.pending.yaml; an absent file is fine. Creates nothing.
Status remove_pending_config(const std::filesystem::path& work_dir);

}  // namespace wexo::mihomo_config
