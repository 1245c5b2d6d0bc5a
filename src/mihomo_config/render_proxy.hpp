// One account node as one entry of the core's `proxies` list, or nothing when the node cannot be used.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "mihomo_config/config_input.hpp"
#include "nodeapi/node.hpp"

namespace wexo::mihomo_config {

// Never fails and logs nothing. A returned entry's name is added to used_names; the first node of a name wins,
// and a name the document already uses (is_reserved_name) is left out like a repeated one.
std::optional<RenderedProxy> render_proxy(const ConfigInput& input, std::set<std::string, std::less<>>& used_names,
                                          const nodeapi::NodeDto& node);

// `network` and its options for vmess, vless and trojan entries; with reality only "tcp" counts.
void insert_transport(json& entry, const nodeapi::NodeDto& node, const ConfigInput& input, bool reality);

// The entry's port: node_port, or a port or range from connect_port (a range is drawn from at random).
std::uint16_t proxy_port(const nodeapi::NodeDto& node);

}  // namespace wexo::mihomo_config
