// The traffic counters the page polls while connected; every sample carries its own time.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"

namespace wexo::commands::vpn {

// The core's byte totals when a fresh probe says "connected", zeros for any other state (the core is not
// asked); stored as the last sample. A failed probe or counter read stores nothing.
Result<state::TrafficSample> get_traffic(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
