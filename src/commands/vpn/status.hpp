// The VPN status of record: what the privileged service reports, cached in BridgeState with vpnActive.
// None of these takes an operation lock; they may run during a start or a stop, whose state they never replace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"
#include "vpn_service/runtime_status.hpp"

namespace wexo::commands::vpn {

inline constexpr std::string_view kLogTarget = "wexo_lib::commands::vpn";

// "connected", "connecting" and "reconnecting".
bool is_active_state(std::string_view state);

// Probes the service and returns its report. While no operation or watchdog recovery owns the status
// (BridgeState::StatusOwner) and nothing newer was stored since the probe began, the report is stored whole
// and sets vpnActive; otherwise what the owner publishes is newer and the report is only returned. Emits nothing. A failed probe changes
// nothing and is returned.
Result<state::VpnStatus> refresh_status(lib::AppHandle& app);

// refresh_status, then "vpn:onStatus" when the report was stored. Returns the stored status: the report, or
// the newer state an operation published. "vpn:getStatus" answers with it.
Result<state::VpnStatus> refresh_and_emit_status(lib::AppHandle& app);

// The caller runs an operation (holds BridgeState::VpnOperation): probes the service, sets vpnActive, stores
// and emits the report whatever was stored before. The final status of a start or a stop.
Result<state::VpnStatus> conclude_status(lib::AppHandle& app);

// Whether a probe says the core does not run: the service answered and reports no process of it. Any
// other answer ("error" included: a core that does not answer this process) or a failed probe leaves the
// core possibly running.
bool known_down(const Result<vpn_service::RuntimeReport>& probed);

// Whether the core may be running: the VPN is wanted (a start may be about to run config.yaml, or a
// recovery to bring it back), or a fresh probe (stored only as refresh_status stores it) does not say it is
// down.
// Asked under accountLock, before which every start writes config.yaml: the account flows then write
// config.pending.yaml, never config.yaml, and keep offering config.yaml's nodes.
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
