// Keeping the cached account (account-cache.json) in step with the account service, and the stored node
// selection pointing at a node the account may use.
#pragma once

#include <span>
#include <string_view>

#include "commands/account/payloads.hpp"
#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"

namespace wexo::commands::account {

inline constexpr std::string_view kEmptyNodesMessage = "The account service returned no usable node data";

// NODE_API_EMPTY_NODES (with this message) for an enabled account of which not one node parses. A disabled
// account passes whatever its nodes.
Status require_usable_account(const nodeapi::MeResponse& account, std::string_view message = kEmptyNodesMessage);

// Fetches the account for the key, caches it, updates the tray nodes, reconciles the selection, rebuilds the
// tray and emits "node:onListUpdated". The caller holds accountLock.
Result<nodeapi::MeResponse> refresh_account(lib::AppHandle& app, std::string_view key);

// refresh_account, then the core configuration re-rendered from the fresh account (the pending file when
// runtime_active). The caller holds accountLock.
Result<nodeapi::MeResponse> refresh_account_and_config(lib::AppHandle& app, std::string_view key,
                                                       bool runtime_active);

// Under settingsLock: keeps a selectedNodeId that names a selectable node; otherwise stores the first
// selectable node (or none), then updates the tray selection, signals settingsChanged and emits the
// selection and settings events.
Status reconcile_selected_node(lib::AppHandle& app, const nodeapi::MeResponse& account);
// The same with the account's configured nodes already at hand.
Status reconcile_selected_node(lib::AppHandle& app, std::span<const nodeapi::NodeDto> configured);

// A fresh account's nodes, worked out once: the tray's node list, the selection reconciled, and the payload
// for "node:onListUpdated" (which the caller emits once the rest of its steps are done).
Result<AccountPayload> adopt_account_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account);

// One background refresh under accountLock: nothing without a stored key; else refresh with it and
// re-render the core configuration (pending file while the VPN is active).
Status scheduled_refresh_step(lib::AppHandle& app);

}  // namespace wexo::commands::account
