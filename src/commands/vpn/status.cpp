/*
 * Keeps the stored VPN status in step with what the service reports, and tells the page about it.
 * Observers go through observe, which gives way to newer state; conclude_status stores its probe
 * outright, as the owner of the operation. Both routes derive vpnActive from the probed state
 * through is_active_state.
 */
#include "commands/vpn/status.hpp"

#include "commands/events.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::vpn {
namespace {

state::BridgeState::VpnStatusSink emitter(lib::AppHandle& app) {
  return [&app](const state::VpnStatus& stored) { emit_vpn_status(app, stored); };
}

// A probe outside any owner of the status: its answer is stored (with vpnActive) and, when asked, emitted only
// while it is the newest thing known; an operation or recovery that ran or runs meanwhile publishes a newer
// state itself.
// Whether it was stored goes to `stored`.
Result<vpn_service::RuntimeReport> observe(lib::AppHandle& app, bool publish, bool* stored = nullptr) {
  auto& bridge = app.state();
  // Taken before the probe, as the mark the answer is later held against: whatever is stored while
  // the probe runs then counts as newer. Without a value the report is only returned.
  const auto since = bridge.observation_start();
  auto probed = probe_runtime(app);
  if (!probed || !since) return probed;
  const bool kept = bridge.store_observed_vpn_status(probed->status, *since, [&](const state::VpnStatus& s) {
    // Set inside the callback, so a report that is turned away leaves vpnActive alone along with
    // the status.
    bridge.set_vpn_active(is_active_state(s.state));
    if (publish) emit_vpn_status(app, s);
  });
  if (stored) *stored = kept;
  return probed;
}

Result<state::VpnStatus> status_of(Result<vpn_service::RuntimeReport> report) {
  if (!report) return std::unexpected(std::move(report.error()));
  return std::move(report->status);
}

}  // namespace

bool is_active_state(std::string_view state) {
  return state == "connected" || state == "connecting" || state == "reconnecting";
}

Result<state::VpnStatus> refresh_status(lib::AppHandle& app) { return status_of(observe(app, false)); }

Result<state::VpnStatus> refresh_and_emit_status(lib::AppHandle& app) {
  bool stored = false;
  auto probed = TRY(status_of(observe(app, true, &stored)));
  if (stored) return probed;
  return app.state().vpn_status();
}

Result<state::VpnStatus> conclude_status(lib::AppHandle& app) {
  auto& bridge = app.state();
  // A failed probe returns here, before vpnActive or the stored status changes; stop_locked relies
  // on that to publish the "disconnected" it stored earlier.
  auto probed = TRY(probe_runtime(app));
  bridge.set_vpn_active(is_active_state(probed.status.state));
  return publish_probed_status(app, std::move(probed.status));
}

bool known_down(const Result<vpn_service::RuntimeReport>& probed) { return probed && !probed->process; }

bool core_may_run(lib::AppHandle& app) {
  const bool wanted = app.state().vpnDesired.load();
  // The probe stands first so that it runs even when the VPN is wanted, which keeps the stored
  // status fresh. The wish was read before it, so a start given up during the probe still counts.
  return !known_down(observe(app, false)) || wanted;
}

state::VpnStatus publish_status(lib::AppHandle& app, std::string state, std::optional<std::string> detail) {
  state::VpnStatus stored;
  app.state().set_vpn_status(std::move(state), std::move(detail), [&](const state::VpnStatus& s) {
    // Copied while the record is being stored, so the caller gets exactly what was emitted;
    // reading it back afterwards could return another publisher's state.
    stored = s;
    emit_vpn_status(app, s);
  });
  return stored;
}

state::VpnStatus publish_probed_status(lib::AppHandle& app, state::VpnStatus status) {
  app.state().store_vpn_status(status, emitter(app));
  return status;
}

state::VpnStatus publish_stored_status(lib::AppHandle& app) { return app.state().vpn_status(emitter(app)); }

}  // namespace wexo::commands::vpn
