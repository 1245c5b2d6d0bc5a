#include "commands/account/refresh.hpp"

#include <mutex>

#include "commands/account/key_store.hpp"
#include "commands/account/running_nodes.hpp"
#include "commands/events.hpp"
#include "commands/selection/selection.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/vpn/status.hpp"
#include "nodeapi/service.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {

Result<std::optional<RefreshBasis>> refresh_basis(lib::AppHandle& app) {
  // The generation first: a key written after it was read moves it, and the answer is then dropped.
  const auto generation = app.state().accountGeneration.load();
  auto key = TRY(load_account_key(app));
  if (!key) return std::optional<RefreshBasis>{};
  return std::optional<RefreshBasis>(RefreshBasis{std::move(*key), generation});
}

Result<RefreshBasis> require_refresh_basis(lib::AppHandle& app) {
  auto basis = TRY(refresh_basis(app));
  if (!basis) return fail("KEY_MISSING", "No account key is stored");
  return std::move(*basis);
}

Result<std::optional<nodeapi::MeResponse>> refresh_account(lib::AppHandle& app, const RefreshBasis& basis,
                                                           bool render_config) {
  auto account = TRY(nodeapi::fetch_account_info(basis.key));
  TRY(require_usable_account(account));

  auto& bridge = app.state();
  std::lock_guard lock(bridge.accountLock);
  if (bridge.accountGeneration.load() != basis.generation) return std::optional<nodeapi::MeResponse>{};
  const AccountWrite write(bridge);
  // Judged now, not before the request: a stop may have come in between.
  const bool active = render_config && vpn::is_active(app);
  if (render_config) keep_running_nodes(app, active);
  TRY(store::write_json_atomic(app, store::kAccountCacheFile, account));
  auto payload = TRY(adopt_account_nodes(app, account));
  tray::refresh_tray(app);
  emit_node_list_updated(app, payload);
  if (render_config) TRY(vpn::refresh_mihomo_config(app, account, active));
  return std::optional(std::move(account));
}

Result<nodeapi::MeResponse> refresh_or_cached(lib::AppHandle& app, const RefreshBasis& basis, bool render_config) {
  auto refreshed = TRY(refresh_account(app, basis, render_config));
  if (refreshed) return std::move(*refreshed);
  return selection::read_cached_account(app);
}

Status scheduled_refresh_step(lib::AppHandle& app) {
  auto basis = TRY(refresh_basis(app));
  if (!basis) return {};
  TRY(refresh_account(app, *basis, true));
  return {};
}

}  // namespace wexo::commands::account
