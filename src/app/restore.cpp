#include "app/restore.hpp"

#include "commands/selection/configured_nodes.hpp"
#include "nodeapi/account.hpp"
#include "state/bridge_state.hpp"
#include "state/user_settings.hpp"
#include "store/data_store.hpp"

namespace wexo::app {

Status restore_persisted_state(lib::AppHandle& app) {
  auto stored = TRY(store::read_json<state::UserSettings>(app, store::kSettingsFile));
  auto settings = TRY(state::normalize_settings(stored.value_or(state::UserSettings{})));
  app.state().set_tray_selection(settings);

  auto cached = TRY(store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile));
  // A configuration may wait for a core that still runs from before: its nodes are those offered.
  if (cached) {
    app.state().set_tray_nodes(commands::selection::tray_nodes(commands::selection::offered_nodes(app, *cached)));
  }
  return {};
}

}  // namespace wexo::app
