/*
 * Works out which nodes can be chosen by running the account's nodes through the tier filter and
 * then the configuration writer's own listing. The result is kept as one flag per parsed node,
 * from which the parsed and the raw lists are both cut. While the core may run, the record kept
 * beside its configuration takes precedence over the account.
 */
#include "commands/selection/configured_nodes.hpp"

#include "commands/selection/tier_filter.hpp"
#include "mihomo_config/files.hpp"
#include "mihomo_config/listed_nodes.hpp"
#include "mihomo_config/proxy_list.hpp"
#include "state/bridge_state.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::selection {

std::vector<bool> configured_flags(const nodeapi::MeResponse& account, std::span<const nodeapi::NodeDto> parsed) {
  // The writer gets the selectable nodes: the tier filter comes first, then the writer's own rules.
  std::vector<std::size_t> positions;
  // The writer numbers nodes by their place in this filtered list, so positions keeps each one's
  // index in parsed.
  std::vector<nodeapi::NodeDto> selectable;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (!tier_allows(parsed[i], account)) continue;
    positions.push_back(i);
    selectable.push_back(parsed[i]);
  }
  std::vector<bool> flags(parsed.size(), false);
  for (const auto& listed : mihomo_config::list_proxies(selectable, mihomo_config::account_config_input(account))) {
    // With three nodes of which the tier filter drops the second, positions is {0, 2}: a
    // node_index of 1 means the third node and sets flags[2].
    flags[positions[listed.node_index]] = true;
  }
  return flags;
}

// Needs a flag for each parsed node, in the same order, as configured_flags returns them.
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

std::vector<json> configured_raw_nodes(const nodeapi::MeResponse& account) {
  std::vector<const json*> raw;
  std::vector<nodeapi::NodeDto> parsed;
  for (const auto& value : account.nodes) {
    // The same decoding as parse_nodes, without logging the malformed nodes a second time.
    if (auto node = nodeapi::node_dto_from_value(value)) {
      // Both lists grow together, so one index names the same node in each. A malformed value
      // enters neither, which keeps the flags aligned.
      raw.push_back(&value);
      parsed.push_back(std::move(*node));
    }
  }
  const auto flags = configured_flags(account, parsed);
  std::vector<json> out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (flags[i]) out.push_back(*raw[i]);
  }
  return out;
}

std::optional<std::vector<nodeapi::NodeDto>> running_nodes(lib::AppHandle& app) {
  if (!app.state().runningNodesOffered.load()) return std::nullopt;
  auto work_dir = vpn_process::mihomo_work_dir(app);
  if (!work_dir) return std::nullopt;
  auto raw = mihomo_config::listed_nodes_of(*work_dir, mihomo_config::kConfigFileName);
  if (!raw) return std::nullopt;
  return nodeapi::parse_nodes(*raw);
}

std::vector<nodeapi::NodeDto> offered_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account) {
  // A record that holds no nodes still counts as an answer and gives an empty list. Only a missing
  // record or a cleared flag falls back to the account.
  if (auto running = running_nodes(app)) return std::move(*running);
  return configured_nodes(account);
}

std::vector<state::TrayNode> tray_nodes(std::span<const nodeapi::NodeDto> configured) {
  std::vector<state::TrayNode> out;
  out.reserve(configured.size());
  for (const auto& node : configured) out.push_back(state::TrayNode{node.id_text(), node.node_name, node.country});
  return out;
}

}  // namespace wexo::commands::selection
