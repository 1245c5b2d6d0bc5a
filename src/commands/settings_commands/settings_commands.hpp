// settings.json operations shared across the backend, and the "settings:get" / "settings:set" channels.
#pragma once

#include <string>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands::settings_commands {

// The record's own rules live beside it (state/user_settings); the flows reach them by these names too.
using state::normalize_settings;
using state::supported_language;
using state::system_locale;

// Reads settings.json (defaults when absent) and normalises it.
Result<state::UserSettings> load_settings(lib::AppHandle& app);
// Normalises and writes settings.json; returns what was written.
Result<state::UserSettings> save_settings(lib::AppHandle& app, state::UserSettings settings);
// load_settings with startOnBoot taken from the login item.
Result<state::UserSettings> load_settings_with_autostart(lib::AppHandle& app);
Status set_autostart(lib::AppHandle& app, bool wanted);
AppError autostart_error(std::string_view operation, std::string reason);

Result<json> get_settings(lib::AppHandle& app, const json& payload);
Result<json> set_settings(lib::AppHandle& app, const json& payload);

}  // namespace wexo::commands::settings_commands
