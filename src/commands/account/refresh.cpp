/*
 * Fetches the account for the stored key, caches it and publishes it to the core configuration,
 * the tray and the page. The basis ties the key to a moment in accountOrder, taken before the key
 * is read; refresh_account takes a second one before its request and uses both to decide whether
 * the answer may still be stored. Storing and publishing then happen under accountLock.
 */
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
  // Taken before the key is read: a key written after this moment drops the answer.
  const auto key_read = app.state().accountOrder.take();
  auto key = TRY(load_account_key(app));
  if (!key) return std::optional<RefreshBasis>{};
  return std::optional<RefreshBasis>(RefreshBasis{std::move(*key), key_read});
}

Result<RefreshBasis> require_refresh_basis(lib::AppHandle& app) {
  auto basis = TRY(refresh_basis(app));
  if (!basis) return fail("KEY_MISSING", "No account key is stored");
  return std::move(*basis);
}

// A failed render does not stop the tray and the page from being updated, and its error is
// returned at the end. A failure to offer the nodes returns at once, before both updates, and
// hides a render error.
Result<AccountPayload> publish_cached_account(lib::AppHandle& app, const nodeapi::MeResponse& account,
                                              bool render_config, bool core_may_run) {
  // Without a render nothing was learnt of the core: the nodes are offered from where they were.
  const Status rendered = render_config ? vpn::refresh_mihomo_config(app, account, core_may_run) : Status{};
  auto payload = TRY(render_config ? offer_nodes(app, account, core_may_run) : adopt_account_nodes(app, account));
  tray::refresh_tray(app);
  emit_node_list_updated(app, payload);
  if (!rendered) return std::unexpected(rendered.error());
  return payload;
}

Result<std::optional<nodeapi::MeResponse>> refresh_account(lib::AppHandle& app, const RefreshBasis& basis,
                                                           bool render_config) {
  auto& bridge = app.state();
  // Marks when the question was asked, not when it was answered, so answers arriving out of order
  // can be told apart.
  const auto asked = bridge.accountOrder.take();
  auto account = TRY(nodeapi::fetch_account_info(basis.key));
  TRY(require_usable_account(account));

  // Taken after the request, so a slow service does not keep others waiting for the lock.
  std::lock_guard lock(bridge.accountLock);
  // An empty result means the answer was outdated and dropped, with the cache left as it was; it
  // is not an error.
  if (!bridge.accountOrder.may_store(basis.key_read, asked)) return std::optional<nodeapi::MeResponse>{};
  // Judged now, not before the request: a stop may have come in between.
  const bool may_run = render_config && vpn::core_may_run(app);
  TRY(store::write_json_atomic(app, store::kAccountCacheFile, account));
  // Recorded after the write succeeded: a failed write must not make this answer count as stored.
  bridge.accountOrder.stored(asked);
  TRY(publish_cached_account(app, account, render_config, may_run));
  return std::optional(std::move(account));
}

// The cache steps in only for a dropped answer. A failed request or write is returned as its
// error, not covered up with older data.
Result<nodeapi::MeResponse> refresh_or_cached(lib::AppHandle& app, const RefreshBasis& basis, bool render_config) {
  auto refreshed = TRY(refresh_account(app, basis, render_config));
  if (refreshed) return std::move(*refreshed);
  return selection::read_cached_account(app);
}

Status scheduled_refresh_step(lib::AppHandle& app) {
  auto basis = TRY(refresh_basis(app));
  // Having no key yet is a normal state for the schedule, so the step succeeds without a request.
  if (!basis) return {};
  TRY(refresh_account(app, *basis, true));
  return {};
}

}  // namespace wexo::commands::account
