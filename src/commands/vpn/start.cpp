#include "commands/vpn/start.hpp"

#include <mutex>

#include "commands/account/key_store.hpp"
#include "commands/account/refresh.hpp"
#include "commands/selection/selection.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "commands/vpn/gate.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "commands/vpn/status.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::vpn {
namespace {

// The cached account as it was last written; without one, a fresh one for the stored key.
Result<nodeapi::MeResponse> account_for_start(lib::AppHandle& app) {
  auto cached = store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile);
  if (!cached) return std::unexpected(std::move(cached.error()));
  if (*cached) return std::move(**cached);

  std::lock_guard lock(app.state().accountLock);
  auto key = account::require_account_key(app);
  if (!key) return std::unexpected(std::move(key.error()));
  return account::refresh_account(app, *key);
}

}  // namespace

Result<state::VpnStatus> start(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard operation(bridge.vpnOperationLock);
  bridge.vpnDesired.store(true);
  publish_status(app, "connecting", std::nullopt);

  auto result = start_locked(app);
  if (!result) {
    bridge.vpnDesired.store(false);
    publish_status(app, "error", result.error().message);
  }
  return result;
}

Result<state::VpnStatus> start_locked(lib::AppHandle& app) {
  auto& bridge = app.state();

  auto account = account_for_start(app);
  if (!account) return std::unexpected(std::move(account.error()));
  if (auto ok = check_account(*account); !ok) return std::unexpected(std::move(ok.error()));

  auto settings = settings_commands::load_settings(app);
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (auto binary = vpn_process::mihomo_binary_path(); !binary) return std::unexpected(std::move(binary.error()));

  Result<std::filesystem::path> config_path;
  {
    std::lock_guard lock(bridge.accountLock);
    config_path = prepare_mihomo_config(app, *account, false);
  }
  if (!config_path) return std::unexpected(std::move(config_path.error()));

  if (auto started = start_runtime(app, *config_path); !started) {
    return std::unexpected(std::move(started.error()));
  }
  bridge.set_vpn_active(true);
  bridge.set_vpn_status("connected", std::nullopt);

  if (auto applied = selection::apply_selection_to_core(app, *settings); !applied) {
    // A core whose groups do not carry the user's choice would route traffic the user did not pick.
    if (auto stopped = stop_runtime(app); !stopped) {
      log::warn(kLogTarget, "[vpn] Failed to stop runtime after selector initialization failed: {}",
                stopped.error().fmt_debug());
    }
    return std::unexpected(std::move(applied.error()));
  }
  return refresh_and_emit_status(app);
}

}  // namespace wexo::commands::vpn
