/*
 * Fills the tray fields from the stored settings, then from the cached account. A failure in the
 * settings returns before the tray is touched; one in the account cache returns with the selection
 * already set.
 */
#include "commands/selection/configured_nodes.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "nodeapi/account.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"

namespace wexo::state {

// Each field has its own lock, so a reader between two calls can see old and new values mixed.
void BridgeState::set_tray_selection(const UserSettings& settings) {
  trayMode.set("mode." + std::string(to_text(settings.proxyMode)));
  traySelectedNodeId.set(settings.selectedNodeId);
  trayLocale.set(settings.locale ? *settings.locale : commands::settings_commands::system_locale());
}

Status restore_persisted_state(lib::AppHandle& app) {
  auto stored = store::read_json<UserSettings>(app, store::kSettingsFile);
  if (!stored) return std::unexpected(std::move(stored.error()));
  auto settings = commands::settings_commands::normalize_settings(stored->value_or(UserSettings{}));
  if (!settings) return std::unexpected(std::move(settings.error()));
  app.state().set_tray_selection(*settings);

  auto cached = store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile);
  if (!cached) return std::unexpected(std::move(cached.error()));
  // Without a cached account the tray nodes stay as they were.
  if (*cached) app.state().set_tray_nodes(commands::selection::tray_nodes(**cached));
  return {};
}

}  // namespace wexo::state
