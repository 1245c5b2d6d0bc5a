#include "app/restore.hpp"

#include "commands/account/running_nodes.hpp"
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
  // A core may run on from before, on config.yaml: its nodes are offered, the stored choice one of them.
  // Start-up does not wait on the service to ask; the first refresh or start does.
  if (cached) TRY(commands::account::offer_nodes(app, *cached, true));
  return {};
}

}  // namespace wexo::app
