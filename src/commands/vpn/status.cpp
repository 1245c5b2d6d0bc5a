#include "commands/vpn/status.hpp"

#include "commands/events.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::vpn {

bool is_active_state(std::string_view state) {
  return state == "connected" || state == "connecting" || state == "reconnecting";
}

Result<state::VpnStatus> refresh_status(lib::AppHandle& app) {
  auto& bridge = app.state();
  auto probed = probe_runtime(app);
  if (!probed) return probed;
  bridge.set_vpn_active(is_active_state(probed->state));
  bridge.store_vpn_status(*probed);
  return probed;
}

Result<state::VpnStatus> refresh_and_emit_status(lib::AppHandle& app) {
  auto status = refresh_status(app);
  if (status) emit_vpn_status(app, *status);
  return status;
}

bool is_active(lib::AppHandle& app) {
  auto status = refresh_status(app);
  return status && is_active_state(status->state);
}

}  // namespace wexo::commands::vpn
