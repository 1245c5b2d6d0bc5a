// The nodes an account may use: all of them for a pro account; otherwise not those marked pro_node nor
// those whose zone lists no free tier.
#pragma once

#include <vector>

#include "nodeapi/account.hpp"
#include "nodeapi/node.hpp"

namespace wexo::commands::selection {

bool tier_allows(const nodeapi::NodeDto& node, const nodeapi::MeResponse& account);

std::vector<nodeapi::NodeDto> filter_renderable_nodes(std::vector<nodeapi::NodeDto> nodes,
                                                      const nodeapi::MeResponse& account);

// The parsed nodes of the account after the tier filter, in the service's order.
std::vector<nodeapi::NodeDto> selectable_nodes(const nodeapi::MeResponse& account);

}  // namespace wexo::commands::selection
