#include "commands/selection/configured_nodes.hpp"
#include "commands/selection/selection.hpp"
#include "commands/vpn/status.hpp"
#include "control_api/client.hpp"
#include "lib/unicode.hpp"

namespace wexo::commands::selection {

Status apply_selection_to_core(lib::AppHandle& app, const state::UserSettings& settings) {
  auto status = vpn::refresh_status(app);
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->state != "connected") return {};

  auto account = read_cached_account(app);
  if (!account) return std::unexpected(std::move(account.error()));
  // Only a node the running configuration lists can be chosen: anything else makes the core refuse the
  // group, and a stored choice of such a node would then fail every start.
  const auto nodes = configured_nodes(*account);
  const auto* chosen = find_node_by_id(settings.selectedNodeId, nodes);
  if (!chosen && !nodes.empty()) chosen = &nodes.front();
  auto node = require_available_node(chosen);
  if (!node) return std::unexpected(std::move(node.error()));

  using state::ProxyMode;
  const std::string proxy =
      settings.proxyMode == ProxyMode::smart ? std::string("AUTO") : std::string(unicode::trim(node->node_name));
  if (auto set = control_api::select_proxy("PROXY", proxy); !set) return std::unexpected(std::move(set.error()));
  const std::string_view final_target = settings.proxyMode == ProxyMode::global ? "PROXY" : "DIRECT";
  if (auto set = control_api::select_proxy("FINAL", final_target); !set) return std::unexpected(std::move(set.error()));
  return {};
}

}  // namespace wexo::commands::selection
