// The nodes a user can choose: the account's selectable nodes that the core configuration lists (a node of a
// type or method the writer cannot use, or a later node with the same trimmed name, is not listed, and the
// core could not route through it). Selection, the reconcile, the tray's node list, the latency results and
// the page's `selectable` flag all come from offered_nodes: while the core may run, the nodes of the
// configuration it was started with.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "lib/app_handle.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/node.hpp"
#include "state/records.hpp"

namespace wexo::commands::selection {

// For each of the given parsed nodes of the account (in parse order): whether the configuration lists it.
std::vector<bool> configured_flags(const nodeapi::MeResponse& account, std::span<const nodeapi::NodeDto> parsed);

// The listed nodes, in the service's order.
std::vector<nodeapi::NodeDto> configured_nodes(const nodeapi::MeResponse& account);
// The same from nodes already parsed and their flags, for callers that need both.
std::vector<nodeapi::NodeDto> configured_nodes(std::span<const nodeapi::NodeDto> parsed, const std::vector<bool>& flags);

// The raw values (as the service sent them) of the listed nodes, in the service's order: the record kept
// beside a configuration written for the account.
std::vector<json> configured_raw_nodes(const nodeapi::MeResponse& account);

// While the running configuration's nodes are offered (BridgeState::runningNodesOffered: the core may run),
// the nodes of config.yaml, the configuration it was started with (from the record kept beside it); none
// otherwise, or when no record of config.yaml is kept.
std::optional<std::vector<nodeapi::NodeDto>> running_nodes(lib::AppHandle& app);

// The nodes a user can choose now: running_nodes when there are any; otherwise the account's configured
// nodes, those the core will start with.
std::vector<nodeapi::NodeDto> offered_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account);

// The tray's entries for the listed nodes: id text, name, country.
std::vector<state::TrayNode> tray_nodes(std::span<const nodeapi::NodeDto> configured);

}  // namespace wexo::commands::selection
