#include "commands/vpn/watchdog.hpp"

#include <mutex>
#include <optional>
#include <string>

#include "commands/vpn/errors.hpp"
#include "commands/vpn/start.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "control_api/client.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::vpn {
namespace {

// Whether the user (or the exit path) still wants the connection. Read again under vpnOperationLock before
// each recovery step: a stop or an exit that took the lock during a pause must not be undone.
bool still_wanted(state::BridgeState& bridge) { return bridge.vpnDesired.load() && !bridge.quitting.load(); }

enum class Recovery { restored, abandoned, failed };

Recovery recover(lib::AppHandle& app, std::stop_token stop, std::optional<std::string>& last_message) {
  auto& bridge = app.state();
  for (int n = 0; n < kMaxRecoveryAttempts; ++n) {
    if (!app.clock().sleep_ms(kRecoveryBaseDelayMs << n, stop)) return Recovery::abandoned;
    if (!still_wanted(bridge)) return Recovery::abandoned;
    if (control_api::probe_version()) {
      bridge.set_vpn_status("connected", std::nullopt);
      return Recovery::restored;
    }
    {
      std::lock_guard operation(bridge.vpnOperationLock);
      if (!still_wanted(bridge)) return Recovery::abandoned;
      if (auto stopped = stop_locked(app); !stopped) {
        log::warn(kLogTarget, "[watchdog] Failed to stop unhealthy runtime: {}", stopped.error().fmt_debug());
      }
    }
    std::optional<AppError> failure;
    {
      std::lock_guard operation(bridge.vpnOperationLock);
      if (!still_wanted(bridge)) return Recovery::abandoned;
      auto started = start_locked(app);
      if (started) return Recovery::restored;
      failure = std::move(started.error());
    }
    log::warn(kLogTarget, "[watchdog] Reconnect attempt {} failed: {}", n + 1, failure->fmt_debug());
    last_message = failure->message;
    publish_status(app, "reconnecting", last_message);
  }
  return Recovery::failed;
}

// Under vpnOperationLock, so that no start runs in between: the VPN is no longer wanted, "error" is
// published and the nodes offered are settled as after a failed start. False when a stop came first.
bool give_up(lib::AppHandle& app, const std::optional<std::string>& last_message) {
  auto& bridge = app.state();
  std::lock_guard operation(bridge.vpnOperationLock);
  if (!bridge.vpnDesired.load()) return false;
  bridge.vpnDesired.store(false);
  publish_status(app, "error", last_message.value_or(std::string(errors::kRecoveryExhaustedMessage)));
  settle_given_up(app);
  return true;
}

void check_once(lib::AppHandle& app, std::stop_token stop) {
  auto& bridge = app.state();
  if (!bridge.vpnDesired.load() || bridge.vpnRecovering.load()) return;
  if (bridge.vpn_status().state == "connecting") return;
  if (control_api::probe_version()) return;
  if (bridge.vpnRecovering.exchange(true)) return;

  publish_status(app, "reconnecting", std::nullopt);
  tray::refresh_tray(app);

  std::optional<std::string> last_message;
  const auto outcome = recover(app, stop, last_message);
  if (outcome != Recovery::failed || !give_up(app, last_message)) publish_stored_status(app);
  bridge.vpnRecovering.store(false);
  tray::refresh_tray(app);
}

}  // namespace

bool watchdog_cycle(lib::AppHandle& app, std::stop_token stop) {
  if (!app.clock().sleep_ms(kWatchdogIntervalMs, stop)) return false;
  check_once(app, stop);
  return true;
}

void run_watchdog(lib::AppHandle& app, std::stop_token stop) {
  while (watchdog_cycle(app, stop)) {
  }
}

Status spawn_watchdog(lib::AppHandle& app) {
  return app.spawn("vpn-watchdog", [&app] { run_watchdog(app, app.state().shutdown.get_token()); });
}

}  // namespace wexo::commands::vpn
