/*
 * Brings the tray and the stored node choice in line with an account's nodes. adopt_account_nodes
 * sets the tray's nodes first, then reconciles the choice against that same list, then builds the
 * page's payload.
 */
#include <mutex>

#include "commands/account/refresh.hpp"
#include "commands/events.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::account {

Status require_usable_account(const nodeapi::MeResponse& account, std::string_view message) {
  // A disabled account passes even without nodes; an enabled one needs at least one that parses.
  if (!account.enabled()) return {};
  for (const auto& raw : account.nodes) {
    if (nodeapi::parse_node_or_skip(raw)) return {};
  }
  return fail("NODE_API_EMPTY_NODES", std::string(message));
}

Status reconcile_selected_node(lib::AppHandle& app, const nodeapi::MeResponse& account) {
  return reconcile_selected_node(app, selection::configured_nodes(account));
}

Status reconcile_selected_node(lib::AppHandle& app, std::span<const nodeapi::NodeDto> nodes) {
  auto& bridge = app.state();
  // Held from load to save, so that another holder of this lock cannot change the settings in
  // between.
  std::lock_guard lock(bridge.settingsLock);

  auto settings = TRY(settings_commands::load_settings(app));
  // A choice that is still listed ends here: nothing is saved and no event is sent.
  if (settings.selectedNodeId && nodeapi::find_node(nodes, *settings.selectedNodeId)) return {};

  // Otherwise the first node takes over, or none if the list is empty: a stored 7 against nodes 3
  // and 5 becomes 3.
  settings.selectedNodeId = nodes.empty() ? std::nullopt : std::optional(nodes.front().id_text());
  auto stored = TRY(settings_commands::save_settings(app, std::move(settings)));
  bridge.set_tray_selection(stored);
  bridge.settingsChanged.notify();
  emit_selection_and_settings(app, stored);
  return {};
}

Result<AccountPayload> adopt_account_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account) {
  const auto offered = selection::offered_nodes(app, account);
  app.state().set_tray_nodes(selection::tray_nodes(offered));
  TRY(reconcile_selected_node(app, offered));
  return account_payload(app, account);
}

}  // namespace wexo::commands::account
