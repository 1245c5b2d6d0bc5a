// Keeping the cached account (account-cache.json) in step with the account service, and the stored node
// selection pointing at a node the account may use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/account/payloads.hpp"
#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::account {

inline constexpr std::string_view kEmptyNodesMessage = "The account service returned no usable node data";

// NODE_API_EMPTY_NODES (with this message) for an enabled account of which not one node parses. A disabled
// account passes whatever its nodes.
Status require_usable_account(const nodeapi::MeResponse& account, std::string_view message = kEmptyNodesMessage);

// Where a refresh starts: the stored key it asks with and when that key was read (AccountOrder).
struct RefreshBasis {
  std::string key;
  std::uint64_t key_read = 0;
};

// The stored key with the moment it was read; none when no key is stored. Takes no lock.
Result<std::optional<RefreshBasis>> refresh_basis(lib::AppHandle& app);
// The same, KEY_MISSING when no key is stored.
Result<RefreshBasis> require_refresh_basis(lib::AppHandle& app);

// Asks the service for the basis key holding no lock, so a stop or a quit never waits on the account
// service. Then, under accountLock, the answer is stored unless the key was written since it was read or
// what is stored was asked for later: account-cache.json; with render_config, the core configuration
// (config.pending.yaml unless vpn::core_may_run says the core does not run, so a core that may be running
// keeps the config.yaml it runs, and its nodes stay the ones offered); then the tray nodes, the selection
// reconciled, the tray rebuilt and "node:onListUpdated". Returns the account, or none when the answer was
// dropped.
Result<std::optional<nodeapi::MeResponse>> refresh_account(lib::AppHandle& app, const RefreshBasis& basis,
                                                           bool render_config);
// refresh_account; when the answer was dropped, the account cached now, which is newer.
Result<nodeapi::MeResponse> refresh_or_cached(lib::AppHandle& app, const RefreshBasis& basis, bool render_config);

// Under settingsLock: keeps a selectedNodeId that names a selectable node; otherwise stores the first
// selectable node (or none), then updates the tray selection, signals settingsChanged and emits the
// selection and settings events.
Status reconcile_selected_node(lib::AppHandle& app, const nodeapi::MeResponse& account);
// The same with the account's configured nodes already at hand.
Status reconcile_selected_node(lib::AppHandle& app, std::span<const nodeapi::NodeDto> configured);

// The nodes offered now (selection::offered_nodes: the running configuration's or the account's, as last
// switched by offer_nodes): the tray's node list, the selection reconciled, and the payload for
// "node:onListUpdated" (which the caller emits once the rest of its steps are done).
Result<AccountPayload> adopt_account_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account);

// Under accountLock, once account-cache.json holds the account: with render_config the core configuration
// (config.pending.yaml when core_may_run) and offer_nodes; without, adopt_account_nodes; then the tray
// rebuilt and "node:onListUpdated". A failed configuration write is returned after the rest is done: while
// the core may run the nodes offered are still those it runs, whatever was not written.
Result<AccountPayload> publish_cached_account(lib::AppHandle& app, const nodeapi::MeResponse& account,
                                              bool render_config, bool core_may_run);

// One background refresh: nothing without a stored key; else refresh_account with the core configuration.
Status scheduled_refresh_step(lib::AppHandle& app);

}  // namespace wexo::commands::account
