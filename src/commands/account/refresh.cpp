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
  if (auto usable = require_usable_account(*account); !usable) return std::unexpected(std::move(usable.error()));
  if (auto written = store::write_json_atomic(app, store::kAccountCacheFile, *account); !written) {
    return std::unexpected(std::move(written.error()));
  }
  app.state().set_tray_nodes(selection::tray_nodes(*account));
  if (auto reconciled = reconcile_selected_node(app, *account); !reconciled) {
    return std::unexpected(std::move(reconciled.error()));
  }
  tray::refresh_tray(app);
  emit_node_list_updated(app, *account);
  return account;
}

Result<nodeapi::MeResponse> refresh_account_and_config(lib::AppHandle& app, std::string_view key,
                                                       bool runtime_active) {
  auto account = refresh_account(app, key);
  if (!account) return account;
  if (auto rendered = vpn::refresh_mihomo_config(app, *account, runtime_active); !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }
  return account;
}

Status scheduled_refresh_step(lib::AppHandle& app) {
  std::lock_guard lock(app.state().accountLock);
  auto key = load_account_key(app);
  if (!key) return std::unexpected(std::move(key.error()));
  if (!*key) return {};
  const bool active = vpn::is_active(app);
  if (auto account = refresh_account_and_config(app, **key, active); !account) {
    return std::unexpected(std::move(account.error()));
  }
  return {};
}

}  // namespace wexo::commands::account
