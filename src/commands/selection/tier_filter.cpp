/*
 * Decides which nodes an account's tier allows, with one predicate shared by the list filters here
 * and by the configured-node selection.
 */
#include "commands/selection/tier_filter.hpp"

#include <algorithm>

namespace wexo::commands::selection {

// For an account that is not pro, a node without zone data passes unless it is marked pro_node; a
// zone with an empty free list is refused.
bool tier_allows(const nodeapi::NodeDto& node, const nodeapi::MeResponse& account) {
  return account.pro || !(node.pro_node || (node.zone && node.zone->free.empty()));
}

std::vector<nodeapi::NodeDto> filter_renderable_nodes(std::vector<nodeapi::NodeDto> nodes,
                                                      const nodeapi::MeResponse& account) {
  std::erase_if(nodes, [&](const nodeapi::NodeDto& node) { return !tier_allows(node, account); });
  return nodes;
}

std::vector<nodeapi::NodeDto> selectable_nodes(const nodeapi::MeResponse& account) {
  return filter_renderable_nodes(nodeapi::parse_nodes(account.nodes), account);
}

}  // namespace wexo::commands::selection
