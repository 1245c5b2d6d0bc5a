// Starting the VPN: the user's start (channel, tray) and its body, which the watchdog's recovery also runs.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"

namespace wexo::commands::vpn {

// Under vpnOperationLock (a VpnOperation): once the program is quitting, VPN_START_CANCELLED and nothing
// else. Otherwise counts the request, sets vpnDesired, publishes "connecting", runs start_locked. On failure
// clears vpnDesired, publishes "error" with the failure's message and settles the nodes offered
// (settle_given_up). Returns the final status.
Result<state::VpnStatus> start(lib::AppHandle& app);

// The caller holds vpnOperationLock. Account gate (refreshing the account only when none is cached),
// config.yaml from the account cached when accountLock is taken (gated again; a core that may run an other
// document is stopped first), service start and readiness, "connected", the selection stored when the core
// answers applied to its groups (a failure stops the core), then the final status (conclude_status), emitted
// and returned.
Result<state::VpnStatus> start_locked(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
