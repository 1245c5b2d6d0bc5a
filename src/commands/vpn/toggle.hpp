// The connect control: one channel that stops an active VPN and starts an inactive one.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"

namespace wexo::commands::vpn {

// Decides on an unlocked status probe; the chosen start or stop takes vpnOperationLock itself. When the
// probe fails, a VPN still believed active (vpnActive, or an active stored state) is stopped; otherwise the
// probe's error is returned and nothing starts.
Result<state::VpnStatus> toggle(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
