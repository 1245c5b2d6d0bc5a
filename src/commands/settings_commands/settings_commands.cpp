/*
 * Loads and saves the settings file and keeps the system's login item in step with startOnBoot.
 * Both directions pass through normalize_settings, so callers work with normalised records. The
 * load and save helpers take no lock themselves; a caller that reads, changes and writes must hold
 * settingsLock throughout, as set_settings does.
 */
#include "commands/settings_commands/settings_commands.hpp"

#include "commands/events.hpp"
#include "commands/payloads.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::settings_commands {

Result<state::UserSettings> load_settings(lib::AppHandle& app) {
  auto stored = TRY(store::read_json<state::UserSettings>(app, store::kSettingsFile));
  // Defaults stand in only for an absent file. A read error has already been returned above, so it
  // is not mistaken for a first start.
  return normalize_settings(stored.value_or(state::UserSettings{}));
}

Result<state::UserSettings> save_settings(lib::AppHandle& app, state::UserSettings settings) {
  auto normalized = normalize_settings(std::move(settings));
  if (!normalized) return normalized;
  TRY(store::write_json_atomic(app, store::kSettingsFile, *normalized));
  // Returns the record as written, so callers publish what the file holds and not what they passed
  // in.
  return normalized;
}

AppError autostart_error(std::string_view operation, std::string reason) {
  return AppError::make("AUTOSTART_ERROR", "Failed to update the system startup setting",
                        json{{"operation", operation}, {"reason", std::move(reason)}});
}

Result<state::UserSettings> load_settings_with_autostart(lib::AppHandle& app) {
  auto settings = load_settings(app);
  if (!settings) return settings;
  auto enabled = app.autostart().is_enabled();
  if (!enabled) return std::unexpected(autostart_error("read", std::move(enabled.error())));
  // The login item can be changed outside the program, so its present state replaces the stored
  // value in the returned record; the file is not touched.
  settings->startOnBoot = *enabled;
  return settings;
}

Status set_autostart(lib::AppHandle& app, bool wanted) {
  auto& item = app.autostart();
  auto enabled = item.is_enabled();
  if (!enabled) return std::unexpected(autostart_error("read", std::move(enabled.error())));
  // Leaves the login item alone when it already matches, so saving some other setting does not
  // register or remove it again.
  if (*enabled == wanted) return {};
  auto changed = wanted ? item.enable() : item.disable();
  if (!changed) return std::unexpected(autostart_error(wanted ? "enable" : "disable", std::move(changed.error())));
  return {};
}

Result<json> get_settings(lib::AppHandle& app, const json&) {
  auto settings = TRY(load_settings_with_autostart(app));
  return settings.to_value();
}

Result<json> set_settings(lib::AppHandle& app, const json& payload) {
  auto& bridge = app.state();
  std::lock_guard lock(bridge.settingsLock);

  auto wanted = TRY(parse_settings_payload("settings:set", payload));
  auto previous = TRY(load_settings(app));
  // The payload is decoded and the old settings are loaded before this first side effect, so a
  // failure in either changes nothing. If this step fails, settings.json has not been written yet.
  TRY(set_autostart(app, wanted.startOnBoot));

  auto stored = save_settings(app, std::move(wanted));
  if (!stored) {
    (void)set_autostart(app, previous.startOnBoot);
    // The write error is what the caller sees, whether or not the login item could be set back.
    return std::unexpected(std::move(stored.error()));
  }

  bridge.set_tray_selection(*stored);
  bridge.settingsChanged.notify();
  tray::refresh_tray(app);
  emit_selection_and_settings(app, *stored);
  return stored->to_value();
}

}  // namespace wexo::commands::settings_commands
