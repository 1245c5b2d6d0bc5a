#include "commands/account/refresh.hpp"

#include <mutex>

#include "commands/account/key_store.hpp"
#include "commands/events.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/vpn/status.hpp"
#include "nodeapi/service.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {

Result<nodeapi::MeResponse> refresh_account(lib::AppHandle& app, std::string_view key) {
  auto account = nodeapi::fetch_account_info(key);
  if (!account) return account;
  TRY(require_usable_account(*account));
  TRY(store::write_json_atomic(app, store::kAccountCacheFile, *account));
  auto payload = TRY(adopt_account_nodes(app, *account));
  tray::refresh_tray(app);
  emit_node_list_updated(app, payload);
  return account;
}

Result<nodeapi::MeResponse> refresh_account_and_config(lib::AppHandle& app, std::string_view key,
                                                       bool runtime_active) {
  auto account = refresh_account(app, key);
  if (!account) return account;
  TRY(vpn::refresh_mihomo_config(app, *account, runtime_active));
  return account;
}

Status scheduled_refresh_step(lib::AppHandle& app) {
  std::lock_guard lock(app.state().accountLock);
  auto key = TRY(load_account_key(app));
  if (!key) return {};
  const bool active = vpn::is_active(app);
  TRY(refresh_account_and_config(app, *key, active));
  return {};
}

}  // namespace wexo::commands::account
