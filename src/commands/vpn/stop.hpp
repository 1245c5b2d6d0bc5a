// Stopping the VPN: the user's stop (also the tray's and the exit path's) and its body, which the watchdog's
// recovery runs under its own hold of vpnOperationLock.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"

namespace wexo::commands::vpn {

// Under vpnOperationLock (a VpnOperation): counts the request, clears vpnDesired, then stop_locked. Returns
// the final status.
Result<state::VpnStatus> stop(lib::AppHandle& app);

// The caller holds vpnOperationLock. Under accountLock: stops the core unless it is known to be down,
// core_stopped, stores "disconnected", then the final status (conclude_status). A failed stop
// request, working folder or pending move is returned with nothing stored or emitted.
Result<state::VpnStatus> stop_locked(lib::AppHandle& app);

// The caller holds accountLock and has stopped the core: config.pending.yaml moves over config.yaml, and
// the cached account's nodes are offered from now on.
Status core_stopped(lib::AppHandle& app);

// Whether the core may run, so that a stop request is owed: the VPN is active, or the service does not say
// the core is down (a failed probe is no reason to skip one).
bool stop_owed(lib::AppHandle& app);

// The caller holds vpnOperationLock and no longer wants the VPN (a failed start, a recovery given up). Under
// accountLock, while config.yaml's nodes are offered: a core the service reports down has stopped like any
// stop (core_stopped); one that may still run keeps them offered. A failure is logged.
void settle_given_up(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
