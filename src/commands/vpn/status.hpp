// The VPN status of record: what the privileged service reports, cached in BridgeState with vpnActive.
// None of these takes an operation lock; they may run during a start or a stop.
#pragma once

#include <optional>
#include <string>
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

// Whether the core may be running: a fresh probe reports an active state, or the probe failed (unknown is
// not stopped). The account flows write config.pending.yaml then, never config.yaml.
bool core_may_run(lib::AppHandle& app);

// "vpn:onStatus" leaves only through these three, each while the status lock is held, so the page gets
// the events in the order the records were stored however many publishers race (the emission only posts
// to the main loop and never waits for it). Each returns the stored record.
// Stores a state as BridgeState::set_vpn_status does, and emits it.
state::VpnStatus publish_status(lib::AppHandle& app, std::string state, std::optional<std::string> detail);
// Stores a probed status whole, and emits it.
state::VpnStatus publish_probed_status(lib::AppHandle& app, state::VpnStatus status);
// Emits the stored status as it is.
state::VpnStatus publish_stored_status(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
