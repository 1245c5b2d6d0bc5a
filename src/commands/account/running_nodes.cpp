#include "commands/account/running_nodes.hpp"

#include <optional>
#include <utility>

#include "commands/account/refresh.hpp"
#include "commands/events.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {

void keep_running_nodes(lib::AppHandle& app, bool active) {
  auto& running = app.state().runningNodes;
  if (!active) {
    running.set(std::nullopt);
    return;
  }
  if (running.get()) return;
  // With no newer configuration waiting, the core runs the one written from the cached account. Without a
  // readable cache nothing is known of it, and the new account's nodes are offered.
  auto cached = store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile);
  if (cached && *cached) running.set(selection::configured_nodes(**cached));
}

namespace {

Status adopt_cached(lib::AppHandle& app) {
  auto cached = TRY(store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile));
  if (!cached) return {};
  auto payload = TRY(adopt_account_nodes(app, *cached));
  tray::refresh_tray(app);
  emit_node_list_updated(app, payload);
  return {};
}

}  // namespace

void adopt_cached_nodes(lib::AppHandle& app) {
  auto kept = app.state().runningNodes.with([](auto& nodes) { return std::exchange(nodes, std::nullopt); });
  if (!kept) return;
  if (auto adopted = adopt_cached(app); !adopted) {
    log::warn("wexo_lib::commands::account", "[data] Failed to adopt the cached account's nodes: {}",
              adopted.error().fmt_debug());
  }
}

}  // namespace wexo::commands::account
