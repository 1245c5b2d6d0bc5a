#include <set>

#include "commands/selection/selection.hpp"
#include "commands/selection/tier_filter.hpp"
#include "commands/vpn/status.hpp"
#include "control_api/client.hpp"
#include "lib/unicode.hpp"
#include "mihomo_config/render_proxy.hpp"

namespace wexo::commands::selection {
namespace {

// The selectable nodes the configuration writer puts into the configuration, in order. Whether a node
// renders depends only on the node and the names before it, so the account's uuid is enough input.
std::vector<nodeapi::NodeDto> rendered_nodes(const nodeapi::MeResponse& account) {
  const mihomo_config::ConfigInput input{.uuid = account.uuid};
  std::set<std::string, std::less<>> used;
  std::vector<nodeapi::NodeDto> out;
  for (auto& node : selectable_nodes(account)) {
    if (mihomo_config::render_proxy(input, used, node)) out.push_back(std::move(node));
  }
  return out;
}

}  // namespace

Status apply_selection_to_core(lib::AppHandle& app, const state::UserSettings& settings) {
  auto status = vpn::refresh_status(app);
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->state != "connected") return {};

  auto account = read_cached_account(app);
  if (!account) return std::unexpected(std::move(account.error()));
  // Only a node the running configuration lists can be chosen: anything else makes the core refuse the
  // group, and a stored choice of such a node would then fail every start.
  const auto nodes = rendered_nodes(*account);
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
