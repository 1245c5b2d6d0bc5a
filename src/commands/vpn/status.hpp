// The VPN status of record: what the privileged service reports, cached in BridgeState with vpnActive.
// None of these takes an operation lock; they may run during a start or a stop.
#pragma once

#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"

namespace wexo::commands::vpn {

inline constexpr std::string_view kLogTarget = "wexo_lib::commands::vpn";

// "connected", "connecting" and "reconnecting".
bool is_active_state(std::string_view state);

// Probes the service, sets vpnActive from the report and stores it whole; emits nothing. A failed probe
// changes nothing and is returned.
Result<state::VpnStatus> refresh_status(lib::AppHandle& app);

// refresh_status, then "vpn:onStatus". "vpn:getStatus" answers with it.
Result<state::VpnStatus> refresh_and_emit_status(lib::AppHandle& app);

// Whether a fresh probe reports an active state; a failed probe counts as inactive.
bool is_active(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
