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

// Where a refresh starts: the stored key it asks with and the account generation its answer may replace.
struct RefreshBasis {
  std::string key;
  std::uint64_t generation = 0;
};

// The stored key with the current account generation (read first); none when no key is stored. Takes no
// lock.
Result<std::optional<RefreshBasis>> refresh_basis(lib::AppHandle& app);
// The same, KEY_MISSING when no key is stored.
Result<RefreshBasis> require_refresh_basis(lib::AppHandle& app);

// Asks the service for the basis key holding no lock, so a stop or a quit never waits on the account
// service. Then, under accountLock and only when no key or account was written since the basis was taken:
// caches the account, updates the tray nodes, reconciles the selection, rebuilds the tray, emits
// "node:onListUpdated" and, with render_config, re-renders the core configuration (the pending file when a
// probe made under the lock finds the VPN active). Returns the account, or none when the answer was
// dropped for a newer write.
Result<std::optional<nodeapi::MeResponse>> refresh_account(lib::AppHandle& app, const RefreshBasis& basis,
                                                           bool render_config);
// refresh_account; when the answer was dropped, the account cached now, which is newer.
Result<nodeapi::MeResponse> refresh_or_cached(lib::AppHandle& app, const RefreshBasis& basis, bool render_config);

// Held by whoever writes the key or account-cache.json, under accountLock: moves accountGeneration when it
// ends, whatever was written, so answers fetched before it are dropped.
class AccountWrite {
 public:
  explicit AccountWrite(state::BridgeState& bridge) : bridge_(bridge) {}
  AccountWrite(const AccountWrite&) = delete;
  AccountWrite& operator=(const AccountWrite&) = delete;
  ~AccountWrite() { bridge_.accountGeneration.fetch_add(1); }

 private:
  state::BridgeState& bridge_;
};

// Under settingsLock: keeps a selectedNodeId that names a selectable node; otherwise stores the first
// selectable node (or none), then updates the tray selection, signals settingsChanged and emits the
// selection and settings events.
Status reconcile_selected_node(lib::AppHandle& app, const nodeapi::MeResponse& account);
// The same with the account's configured nodes already at hand.
Status reconcile_selected_node(lib::AppHandle& app, std::span<const nodeapi::NodeDto> configured);

// A fresh account's nodes, judged by what the core can route through now (selection::offered_nodes): the
// tray's node list, the selection reconciled, and the payload for "node:onListUpdated" (which the caller
// emits once the rest of its steps are done).
Result<AccountPayload> adopt_account_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account);

// One background refresh: nothing without a stored key; else refresh_account with the core configuration.
Status scheduled_refresh_step(lib::AppHandle& app);

}  // namespace wexo::commands::account
