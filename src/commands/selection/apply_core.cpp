#include <mutex>

#include "commands/selection/configured_nodes.hpp"
#include "commands/selection/selection.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "commands/vpn/status.hpp"
#include "control_api/client.hpp"
#include "lib/unicode.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::selection {

Status apply_selection_to_core(lib::AppHandle& app, const state::UserSettings& settings) {
  auto status = TRY(vpn::refresh_status(app));
  if (status.state != "connected") return {};

  auto account = TRY(read_cached_account(app));
  // Only a node the running configuration lists can be chosen: anything else makes the core refuse the
  // group, and a stored choice of such a node would then fail every start.
  const auto nodes = offered_nodes(app, account);
  const auto* chosen = find_node_by_id(settings.selectedNodeId, nodes);
  if (!chosen && !nodes.empty()) chosen = &nodes.front();
  auto node = TRY(require_available_node(chosen));

  using state::ProxyMode;
  const std::string proxy =
      settings.proxyMode == ProxyMode::smart ? std::string("AUTO") : std::string(unicode::trim(node.node_name));
  TRY(control_api::select_proxy("PROXY", proxy));
  const std::string_view final_target = settings.proxyMode == ProxyMode::global ? "PROXY" : "DIRECT";
  TRY(control_api::select_proxy("FINAL", final_target));
  return {};
}

Status apply_stored_selection_to_core(lib::AppHandle& app) {
  std::lock_guard lock(app.state().settingsLock);
  auto settings = TRY(settings_commands::load_settings(app));
  return apply_selection_to_core(app, settings);
}

}  // namespace wexo::commands::selection
