// Which nodes the configuration lists: the one answer shared by the writer and by everything that lets the
// user choose a node (selection, reconcile, tray, the page's node records), so they never disagree.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "mihomo_config/config_input.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/node.hpp"

namespace wexo::mihomo_config {

struct ListedProxy {
  std::size_t node_index;  // position in the given nodes
  RenderedProxy proxy;
};

// One entry per node that renders, in node order; of the nodes with the same trimmed name only the first
// that renders is listed, and none whose name is a group's or a core outbound's (names.hpp).
std::vector<ListedProxy> list_proxies(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input);

// The part of the input that comes from the account (uuid, networkSetting); mode and selection keep their
// defaults. Views into the account.
ConfigInput account_config_input(const nodeapi::MeResponse& account);

}  // namespace wexo::mihomo_config
