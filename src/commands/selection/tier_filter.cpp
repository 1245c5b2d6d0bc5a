#include "commands/selection/tier_filter.hpp"

#include <algorithm>

namespace wexo::commands::selection {

std::vector<nodeapi::NodeDto> filter_renderable_nodes(std::vector<nodeapi::NodeDto> nodes,
                                                      const nodeapi::MeResponse& account) {
  if (account.pro) return nodes;
  std::erase_if(nodes, [](const nodeapi::NodeDto& node) {
    return node.pro_node || (node.zone && node.zone->free.empty());
  });
  return nodes;
}

std::vector<nodeapi::NodeDto> selectable_nodes(const nodeapi::MeResponse& account) {
  return filter_renderable_nodes(nodeapi::parse_nodes(account.nodes), account);
}

std::vector<state::TrayNode> tray_nodes(const nodeapi::MeResponse& account) {
  std::vector<state::TrayNode> out;
  for (auto& node : selectable_nodes(account)) {
    out.push_back(state::TrayNode{node.id_text(), std::move(node.node_name), std::move(node.country)});
  }
  return out;
}

}  // namespace wexo::commands::selection
