// The events the backend pushes to every page. A failed emission is logged, never returned.
#pragma once

#include <string_view>

#include "commands/account/payloads.hpp"
#include "lib/app_handle.hpp"
#include "nodeapi/account.hpp"
#include "state/records.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands {

inline constexpr std::string_view kVpnStatusEvent = "vpn:onStatus";
inline constexpr std::string_view kNodeListUpdatedEvent = "node:onListUpdated";
inline constexpr std::string_view kSelectionChangeEvent = "selection:onChange";
inline constexpr std::string_view kSettingsChangeEvent = "settings:onChange";
inline constexpr std::string_view kRuntimeProgressEvent = "runtime:onProgress";

// Sends one event; a failure is logged as "[events] Failed to emit <name>: <error>".
void emit_event(lib::AppHandle& app, std::string_view event, std::string payload_json);

// Only the publish helpers of commands/vpn/status call this, with the status lock held.
void emit_vpn_status(lib::AppHandle& app, const state::VpnStatus& status);
// "node:onListUpdated" with the account payload of the record given (not one read back from the cache).
void emit_node_list_updated(lib::AppHandle& app, const account::AccountPayload& account);
state::SelectionPayload selection_payload_from_settings(const state::UserSettings& settings);
// "selection:onChange", then "settings:onChange".
void emit_selection_and_settings(lib::AppHandle& app, const state::UserSettings& settings);

std::uint64_t now_millis();

}  // namespace wexo::commands
