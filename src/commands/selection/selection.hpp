// The user's routing mode and node: reading it, changing it (page and tray), checking that a node may be
// chosen, and applying it to the running core's proxy groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/node.hpp"
#include "state/records.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands::selection {

// "selection:get": {mode, nodeId} of the stored settings. Takes no lock.
Result<json> get_selection(lib::AppHandle& app, const json& payload);
// "selection:set": decodes the payload and runs set_selection.
Result<json> set_selection_channel(lib::AppHandle& app, const json& payload);

// INVALID_IPC_PAYLOAD when neither member is given (no lock taken). Under settingsLock: checks the node,
// applies the change to a connected core, then writes settings.json.
// A failed write sets the core back to the stored selection. Called by the channel and the tray.
Result<state::SelectionPayload> set_selection(lib::AppHandle& app, const state::SelectionPayload& wanted);

// NODE_DATA_NOT_READY without a cached account, NODE_NOT_SELECTABLE {nodeId} when the id (untrimmed) names
// no node offered now (offered_nodes: those the running core's configuration lists).
Status ensure_node_selectable(lib::AppHandle& app, std::string_view node_id);

const nodeapi::NodeDto* find_node_by_id(const std::optional<std::string>& id, const std::vector<nodeapi::NodeDto>& nodes);
// NO_AVAILABLE_NODES when there is no node.
Result<nodeapi::NodeDto> require_available_node(const nodeapi::NodeDto* node);

// The cached account, or NODE_DATA_NOT_READY when none is cached.
Result<nodeapi::MeResponse> read_cached_account(lib::AppHandle& app);

// Sets PROXY and FINAL on the core when a fresh status probe says "connected"; otherwise does nothing.
// Takes no operation lock.
Status apply_selection_to_core(lib::AppHandle& app, const state::UserSettings& settings);
// The same with the selection stored now, read and applied under settingsLock: a choice stored while the
// core was starting is applied once it answers, and one stored later applies itself.
Status apply_stored_selection_to_core(lib::AppHandle& app);

}  // namespace wexo::commands::selection
