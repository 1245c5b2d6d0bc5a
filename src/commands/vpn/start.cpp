#include "commands/vpn/start.hpp"

#include <mutex>

#include "commands/account/refresh.hpp"
#include "commands/account/running_nodes.hpp"
#include "commands/selection/selection.hpp"
#include "commands/vpn/errors.hpp"
#include "commands/vpn/gate.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::vpn {
namespace {

// The cached account as it was last written; without one, a fresh one for the stored key.
Result<nodeapi::MeResponse> account_for_start(lib::AppHandle& app) {
  auto cached = TRY(store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile));
  if (cached) return std::move(*cached);

  auto basis = TRY(account::require_refresh_basis(app));
  return account::refresh_or_cached(app, basis, false);
}

// Under accountLock, so no refresh writes in between: the account cached now (a refresh may have replaced
// the one checked before), checked again and written to config.yaml (a configuration that waited goes).
// Its nodes are offered from here on, the stored choice reconciled with them before the core applies it.
// vpnDesired, set before, keeps refreshes off config.yaml until the core reports running.
// A core that may run config.yaml is stopped before config.yaml changes under it, so that whatever the start
// comes to, no core runs a configuration other than the one whose nodes are offered; a stop that fails
// fails the start with nothing changed.
Result<std::filesystem::path> write_start_config(lib::AppHandle& app) {
  std::lock_guard lock(app.state().accountLock);
  auto account = TRY(selection::read_cached_account(app));
  TRY(check_account(account));
  auto path = TRY(prepare_mihomo_config(app, account, false, [&app]() -> Status {
    if (!stop_owed(app)) return {};
    TRY(stop_runtime(app));
    app.state().set_vpn_active(false);
    return {};
  }));
  account::offer_cached_nodes(app, account, true);
  return path;
}

}  // namespace

Result<state::VpnStatus> start(lib::AppHandle& app) {
  auto& bridge = app.state();
  // With no core yet, a first installation may be downloading one: wait for it rather than fail for want of it.
  std::unique_lock<std::mutex> installing;
  if (!vpn_process::mihomo_binary_path()) installing = std::unique_lock(bridge.runtimeEnsureLock);
  state::BridgeState::VpnOperation operation(bridge);
  // Decided before a quit began, a start would bring the core up after the quit's stop, with no program left
  // to control it.
  if (bridge.quitting.load()) {
    return fail(std::string(errors::kStartCancelledCode), std::string(errors::kStartCancelledMessage));
  }
  bridge.vpnRequests.fetch_add(1);
  bridge.vpnDesired.store(true);
  publish_status(app, "connecting", std::nullopt);

  auto result = start_locked(app);
  if (!result) {
    bridge.vpnDesired.store(false);
    publish_status(app, "error", result.error().message);
    settle_given_up(app);
  }
  return result;
}

Result<state::VpnStatus> start_locked(lib::AppHandle& app) {
  auto& bridge = app.state();

  auto account = TRY(account_for_start(app));
  TRY(check_account(account));

  TRY(vpn_process::mihomo_binary_path());

  const auto config_path = TRY(write_start_config(app));

  TRY(start_runtime(app, config_path));
  bridge.set_vpn_active(true);
  bridge.set_vpn_status("connected", std::nullopt);

  if (auto applied = selection::apply_stored_selection_to_core(app); !applied) {
    // A core whose groups do not carry the user's choice would route traffic the user did not pick.
    if (auto stopped = stop_runtime(app); !stopped) {
      log::warn(kLogTarget, "[vpn] Failed to stop runtime after selector initialization failed: {}",
                stopped.error().fmt_debug());
    }
    return std::unexpected(std::move(applied.error()));
  }
  return conclude_status(app);
}

}  // namespace wexo::commands::vpn
