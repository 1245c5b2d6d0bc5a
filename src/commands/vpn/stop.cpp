/*
 * Ends the core and brings the configuration files and the offered nodes back in line with the
 * account. A user's stop withdraws the wish under the operation lock, and stop_locked does the
 * work under accountLock. Its closing step, core_stopped, also serves settle_given_up, for a core
 * found down after a failed start or recovery.
 */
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
  state::BridgeState::VpnOperation operation(bridge);
  bridge.vpnRequests.fetch_add(1);
  bridge.vpnDesired.store(false);
  return stop_locked(app);
}

Status core_stopped(lib::AppHandle& app) {
  auto work_dir = TRY(vpn_process::mihomo_work_dir(app));
  // A failed move returns before the offer, so the nodes offered do not run ahead of config.yaml.
  TRY(mihomo_config::apply_pending_config(work_dir));
  account::offer_cached_nodes(app, false);
  return {};
}

bool stop_owed(lib::AppHandle& app) {
  // Probes directly and not through observe, so asking changes neither the stored status nor
  // vpnActive.
  const bool down = known_down(probe_runtime(app));
  return app.state().vpnActive.load() || !down;
}

void settle_given_up(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard account(bridge.accountLock);
  // Offering the account's nodes, the program already counts the core as down; a core that may still run
  // keeps config.yaml's nodes offered.
  if (!bridge.runningNodesOffered.load() || !known_down(probe_runtime(app))) return;
  if (auto moved = core_stopped(app); !moved) {
    log::warn(kLogTarget, "[vpn] Failed to apply the waiting mihomo config after the runtime stopped: {}",
              moved.error().fmt_debug());
  }
}

Result<state::VpnStatus> stop_locked(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard account(bridge.accountLock);

  // A failed request returns here, before the waiting configuration could replace the one a core
  // may still be running.
  if (stop_owed(app)) TRY(stop_runtime(app));
  TRY(core_stopped(app));

  bridge.set_vpn_active(false);
  // Stored without an event. The page hears from conclude_status or, if its probe fails, from the
  // publish at the end, which sends this record.
  bridge.set_vpn_status("disconnected", std::nullopt);

  auto final_status = conclude_status(app);
  if (final_status) return final_status;
  log::warn(kLogTarget, "[vpn] Final status probe failed after stopping the runtime: {}",
            final_status.error().fmt_debug());
  return publish_stored_status(app);
}

}  // namespace wexo::commands::vpn
