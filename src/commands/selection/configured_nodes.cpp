#include "commands/selection/configured_nodes.hpp"

#include "commands/selection/tier_filter.hpp"
#include "mihomo_config/proxy_list.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::selection {

std::vector<bool> configured_flags(const nodeapi::MeResponse& account, std::span<const nodeapi::NodeDto> parsed) {
  // The writer gets the selectable nodes: the tier filter comes first, then the writer's own rules.
  std::vector<std::size_t> positions;
  std::vector<nodeapi::NodeDto> selectable;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (!tier_allows(parsed[i], account)) continue;
    positions.push_back(i);
    selectable.push_back(parsed[i]);
  }
  std::vector<bool> flags(parsed.size(), false);
  for (const auto& listed : mihomo_config::list_proxies(selectable, mihomo_config::account_config_input(account))) {
    flags[positions[listed.node_index]] = true;
  }
  return flags;
}

std::vector<nodeapi::NodeDto> configured_nodes(std::span<const nodeapi::NodeDto> parsed, const std::vector<bool>& flags) {
  std::vector<nodeapi::NodeDto> out;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (flags[i]) out.push_back(parsed[i]);
  }
  return out;
}

std::vector<nodeapi::NodeDto> configured_nodes(const nodeapi::MeResponse& account) {
  const auto parsed = nodeapi::parse_nodes(account.nodes);
  return configured_nodes(parsed, configured_flags(account, parsed));
}

std::vector<nodeapi::NodeDto> offered_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account) {
  if (auto running = app.state().runningNodes.get()) return std::move(*running);
  return configured_nodes(account);
}

std::vector<state::TrayNode> tray_nodes(std::span<const nodeapi::NodeDto> configured) {
  std::vector<state::TrayNode> out;
  out.reserve(configured.size());
  for (const auto& node : configured) out.push_back(state::TrayNode{node.id_text(), node.node_name, node.country});
  return out;
}

std::vector<state::TrayNode> tray_nodes(const nodeapi::MeResponse& account) { return tray_nodes(configured_nodes(account)); }

}  // namespace wexo::commands::selection
