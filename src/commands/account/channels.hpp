// The account, key and node channels the dispatcher routes to (handlers of the form (app, payload)).
#pragma once

#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/node.hpp"

namespace wexo::commands::account {

// "key:replace": checks the key with the service, then stores it and the account it belongs to.
Result<json> replace_key(lib::AppHandle& app, const json& payload);
// "key:requestNew": a new key from the service, stored nowhere.
Result<json> request_new_key(lib::AppHandle& app, const json& payload);

// The three link channels: {url} for the stored key; only https addresses are handed on.
Result<json> get_action_url(lib::AppHandle& app, std::string_view action);
Result<json> get_buy_pro_url(lib::AppHandle& app, const json& payload);
Result<json> get_reset_url(lib::AppHandle& app, const json& payload);
Result<json> get_activate_url(lib::AppHandle& app, const json& payload);

// "node:refresh": refreshes the account and re-renders the core configuration (refresh_account).
Result<json> refresh_nodes(lib::AppHandle& app, const json& payload);
// "node:testDelay": the core's latency of each selectable node, while connected.
Result<json> test_node_delays(lib::AppHandle& app, const json& payload);
// [{delayMs, nodeId}] for the nodes whose trimmed name holds a whole number >= 1 in the core's answer.
json collect_node_delays(const std::vector<nodeapi::NodeDto>& nodes, const json& delays);

// "account:activate" (activate true) and "account:reset": the action for the stored key, then a refresh.
Result<json> run_account_action(lib::AppHandle& app, const json& payload, bool activate);
Result<json> activate_account(lib::AppHandle& app, const json& payload);
Result<json> reset_account(lib::AppHandle& app, const json& payload);

}  // namespace wexo::commands::account
