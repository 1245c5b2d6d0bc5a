/*
 * Flips runningNodesOffered and has the tray nodes and the stored selection follow it. The flag is
 * stored before adopt_account_nodes runs, because that call works from whichever nodes the flag
 * selects. The cached variants compare the state before and after the switch, and send the tray
 * and the page only what differs; their errors end in the log.
 */
#include "commands/account/running_nodes.hpp"

#include "commands/account/refresh.hpp"
#include "commands/events.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {
namespace {

Status offer_and_publish(lib::AppHandle& app, const nodeapi::MeResponse& account, bool core_may_run) {
  auto& bridge = app.state();
  // Only what changed is sent again: a start or stop that keeps the nodes (the usual case) rebuilds nothing.
  // The tray nodes are the ones offered until now (the configuration may have changed on disk since).
  const auto shown = account_payload(app, account);
  // Both must be read before offer_nodes, which may replace them; read later, they would equal the
  // new state and no change would be seen.
  const auto tray_nodes = bridge.trayNodes.get();
  const auto chosen = bridge.traySelectedNodeId.get();
  auto payload = TRY(offer_nodes(app, account, core_may_run));
  const bool nodes_changed = tray_nodes != bridge.trayNodes.get();
  // The tray shows the nodes and the chosen one, so either change rebuilds it. A changed selection
  // alone sends no node list unless the payload differs too.
  if (nodes_changed || chosen != bridge.traySelectedNodeId.get()) tray::refresh_tray(app);
  if (nodes_changed || payload != shown) emit_node_list_updated(app, payload);
  return {};
}

Status offer_cached(lib::AppHandle& app, bool core_may_run) {
  auto cached = store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile);
  // A failed read and an absent account both still make the switch, but only the failed read is
  // returned as an error.
  if (!cached || !*cached) {
    app.state().runningNodesOffered.store(core_may_run);
    return cached ? Status{} : std::unexpected(std::move(cached.error()));
  }
  return offer_and_publish(app, **cached, core_may_run);
}

void log_failure(const Status& offered) {
  if (!offered) {
    log::warn("wexo_lib::commands::account", "[data] Failed to adopt the cached account's nodes: {}",
              offered.error().fmt_debug());
  }
}

}  // namespace

Result<AccountPayload> offer_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account, bool core_may_run) {
  app.state().runningNodesOffered.store(core_may_run);
  return adopt_account_nodes(app, account);
}

void offer_cached_nodes(lib::AppHandle& app, bool core_may_run) { log_failure(offer_cached(app, core_may_run)); }

void offer_cached_nodes(lib::AppHandle& app, const nodeapi::MeResponse& cached, bool core_may_run) {
  log_failure(offer_and_publish(app, cached, core_may_run));
}

}  // namespace wexo::commands::account
