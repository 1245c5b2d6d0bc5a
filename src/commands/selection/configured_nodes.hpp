// The nodes a user can choose: the account's selectable nodes that the core configuration lists (a node of a
// type or method the writer cannot use, or a later node with the same trimmed name, is not listed, and the
// core could not route through it). Selection, the reconcile after a refresh, the tray's node list, the
// latency results and the page's `selectable` flag all come from here, through offered_nodes while the
// running core's configuration is older than the cached account.
#pragma once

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

// The nodes a user can choose now: while the core runs an older configuration than the cached account's
// (BridgeState::runningNodes), the nodes that configuration lists; otherwise the account's configured nodes.
std::vector<nodeapi::NodeDto> offered_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account);

// The tray's entries for the listed nodes: id text, name, country.
std::vector<state::TrayNode> tray_nodes(const nodeapi::MeResponse& account);
std::vector<state::TrayNode> tray_nodes(std::span<const nodeapi::NodeDto> configured);

}  // namespace wexo::commands::selection
