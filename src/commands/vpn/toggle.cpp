/*
 * Chooses between stop and start from one fresh probe, and falls back on the stored state when
 * that probe fails.
 */
#include "commands/vpn/toggle.hpp"

#include "commands/vpn/start.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::vpn {

Result<state::VpnStatus> toggle(lib::AppHandle& app) {
  auto& bridge = app.state();
  auto probed = refresh_status(app);
  // Goes by the report itself, even when it was not stored because an operation owned the status.
  if (probed) return is_active_state(probed->state) ? stop(app) : start(app);

  const bool believed_active = bridge.vpnActive.load() || is_active_state(bridge.vpn_status().state);
  if (!believed_active) return std::unexpected(std::move(probed.error()));
  log::warn(kLogTarget, "[vpn] Status probe failed while toggling an active runtime; attempting stop: {}",
            probed.error().fmt_debug());
  return stop(app);
}

}  // namespace wexo::commands::vpn
