// Folders of the program on this OS.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace wexo::platform {

// The per-user application-data folder for an app id; the error text says why it cannot be found.
std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view app_id);

// The machine-wide data folder (ProgramData when set, else /var/lib).
std::filesystem::path program_data_dir();

// The per-user configuration folder (XDG_CONFIG_HOME, else ~/.config).
std::expected<std::filesystem::path, std::string> user_config_dir();

}  // namespace wexo::platform
