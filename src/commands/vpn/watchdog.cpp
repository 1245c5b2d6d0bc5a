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

using Operation = state::BridgeState::VpnOperation;

// Whether the connection the recovery set out to bring back is still wanted: the user (or the exit path) has
// not stopped it, the program is not quitting, and nobody has started or stopped the VPN since the recovery
// began (what they did stands, with the state they published). Read under vpnOperationLock before each step.
bool still_wanted(state::BridgeState& bridge, std::uint64_t requests) {
  return bridge.vpnDesired.load() && !bridge.quitting.load() && bridge.vpnRequests.load() == requests;
}

enum class Recovery { restored, abandoned, failed };

Recovery recover(lib::AppHandle& app, std::stop_token stop, std::uint64_t requests,
                 std::optional<std::string>& last_message) {
  auto& bridge = app.state();
  for (int n = 0; n < kMaxRecoveryAttempts; ++n) {
    if (!app.clock().sleep_ms(kRecoveryBaseDelayMs << n, stop)) return Recovery::abandoned;
    if (!still_wanted(bridge, requests)) return Recovery::abandoned;
    if (control_api::probe_version()) {
      Operation operation(bridge);
      if (!still_wanted(bridge, requests)) return Recovery::abandoned;
      bridge.set_vpn_status("connected", std::nullopt);
      return Recovery::restored;
    }
    {
      Operation operation(bridge);
      if (!still_wanted(bridge, requests)) return Recovery::abandoned;
      if (auto stopped = stop_locked(app); !stopped) {
        log::warn(kLogTarget, "[watchdog] Failed to stop unhealthy runtime: {}", stopped.error().fmt_debug());
      }
    }
    std::optional<AppError> failure;
    {
      Operation operation(bridge);
      if (!still_wanted(bridge, requests)) return Recovery::abandoned;
      auto started = start_locked(app);
      if (started) return Recovery::restored;
      failure = std::move(started.error());
      last_message = failure->message;
      // Under the lock: a start waiting for it publishes "connecting" after this, never before.
      publish_status(app, "reconnecting", last_message);
    }
    log::warn(kLogTarget, "[watchdog] Reconnect attempt {} failed: {}", n + 1, failure->fmt_debug());
  }
  return Recovery::failed;
}

// Under vpnOperationLock, and only while nobody started or stopped the VPN since the recovery began (a connect
// made during the last attempt stands): the VPN is no longer wanted, "error" is published and the nodes
// offered are settled as after a failed start.
bool give_up(lib::AppHandle& app, std::uint64_t requests, const std::optional<std::string>& last_message) {
  auto& bridge = app.state();
  Operation operation(bridge);
  if (!still_wanted(bridge, requests)) return false;
  bridge.vpnDesired.store(false);
  publish_status(app, "error", last_message.value_or(std::string(errors::kRecoveryExhaustedMessage)));
  settle_given_up(app);
  return true;
}

// Under vpnOperationLock: "reconnecting", unless a start or stop came since the wish was read (the probe
// that failed may have seen the core a stop had just ended, or one a start was bringing up).
bool begin_recovery(lib::AppHandle& app, std::uint64_t requests) {
  auto& bridge = app.state();
  Operation operation(bridge);
  if (!still_wanted(bridge, requests)) return false;
  publish_status(app, "reconnecting", std::nullopt);
  return true;
}

void check_once(lib::AppHandle& app, std::stop_token stop) {
  auto& bridge = app.state();
  if (!bridge.vpnDesired.load() || bridge.vpnRecovering.load()) return;
  // Read before the state: a start counts itself before it publishes "connecting".
  const auto requests = bridge.vpnRequests.load();
  if (bridge.vpn_status().state == "connecting") return;
  if (control_api::probe_version()) return;
  if (bridge.vpnRecovering.exchange(true)) return;
  // "reconnecting" stands through the pauses too, until the recovery's last event.
  state::BridgeState::StatusOwner recovery(bridge);
  if (!begin_recovery(app, requests)) {
    bridge.vpnRecovering.store(false);
    return;
  }
  tray::refresh_tray(app);

  std::optional<std::string> last_message;
  const auto outcome = recover(app, stop, requests, last_message);
  if (outcome != Recovery::failed || !give_up(app, requests, last_message)) publish_stored_status(app);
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
