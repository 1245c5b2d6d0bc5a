#include "commands/vpn/status.hpp"

#include "commands/events.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::vpn {
namespace {

state::BridgeState::VpnStatusSink emitter(lib::AppHandle& app) {
  return [&app](const state::VpnStatus& stored) { emit_vpn_status(app, stored); };
}

Result<state::VpnStatus> refresh(lib::AppHandle& app, bool publish) {
  auto& bridge = app.state();
  auto probed = probe_runtime(app);
  if (!probed) return probed;
  bridge.set_vpn_active(is_active_state(probed->state));
  if (publish) {
    publish_probed_status(app, *probed);
  } else {
    bridge.store_vpn_status(*probed);
  }
  return probed;
}

}  // namespace

bool is_active_state(std::string_view state) {
  return state == "connected" || state == "connecting" || state == "reconnecting";
}

Result<state::VpnStatus> refresh_status(lib::AppHandle& app) { return refresh(app, false); }

Result<state::VpnStatus> refresh_and_emit_status(lib::AppHandle& app) { return refresh(app, true); }

bool core_may_run(lib::AppHandle& app) {
  auto status = refresh_status(app);
  return !status || is_active_state(status->state);
}

state::VpnStatus publish_status(lib::AppHandle& app, std::string state, std::optional<std::string> detail) {
  state::VpnStatus stored;
  app.state().set_vpn_status(std::move(state), std::move(detail), [&](const state::VpnStatus& s) {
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
