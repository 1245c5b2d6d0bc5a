// settings.json operations shared across the backend, and the "settings:get" / "settings:set" channels.
#pragma once

#include <string>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands::settings_commands {

// Trims and checks selectedNodeId and locale; the locale becomes its two-letter language. SETTINGS_INVALID.
Result<state::UserSettings> normalize_settings(state::UserSettings settings);

// Language of a locale name ("zh-Hans-CN", "pt_BR") when it is one the program speaks.
std::optional<std::string> supported_language(std::string_view name);

// Reads settings.json (defaults when absent) and normalises it.
Result<state::UserSettings> load_settings(lib::AppHandle& app);
// Normalises and writes settings.json; returns what was written.
Result<state::UserSettings> save_settings(lib::AppHandle& app, state::UserSettings settings);
// load_settings with startOnBoot taken from the login item.
Result<state::UserSettings> load_settings_with_autostart(lib::AppHandle& app);
Status set_autostart(lib::AppHandle& app, bool wanted);
AppError autostart_error(std::string_view operation, std::string reason);

// The OS language when the program speaks it, else "en".
std::string system_locale();

Result<json> get_settings(lib::AppHandle& app, const json& payload);
Result<json> set_settings(lib::AppHandle& app, const json& payload);

}  // namespace wexo::commands::settings_commands
