#include "commands/vpn/stop.hpp"

#include <mutex>

#include "commands/account/running_nodes.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "commands/vpn/status.hpp"
#include "lib/logging.hpp"
#include "mihomo_config/files.hpp"
#include "state/bridge_state.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::vpn {

Result<state::VpnStatus> stop(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard operation(bridge.vpnOperationLock);
  bridge.vpnDesired.store(false);
  return stop_locked(app);
}

Status core_stopped(lib::AppHandle& app) {
  auto work_dir = TRY(vpn_process::mihomo_work_dir(app));
  TRY(mihomo_config::apply_pending_config(work_dir));
  account::offer_cached_nodes(app, false);
  return {};
}

Result<state::VpnStatus> stop_locked(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard account(bridge.accountLock);

  // The probe only decides whether a stop request is needed; its error is no reason to skip one.
  const bool down = known_down(probe_runtime(app));
  if (bridge.vpnActive.load() || !down) {
    TRY(stop_runtime(app));
  }
  TRY(core_stopped(app));

  bridge.set_vpn_active(false);
  bridge.set_vpn_status("disconnected", std::nullopt);

  auto final_status = refresh_and_emit_status(app);
  if (final_status) return final_status;
  log::warn(kLogTarget, "[vpn] Final status probe failed after stopping the runtime: {}",
            final_status.error().fmt_debug());
  return publish_stored_status(app);
}

}  // namespace wexo::commands::vpn
