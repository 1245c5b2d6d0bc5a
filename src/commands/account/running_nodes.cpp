#include "commands/account/running_nodes.hpp"

#include "commands/account/refresh.hpp"
#include "commands/events.hpp"
#include "lib/logging.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {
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
  if (auto adopted = adopt_cached(app); !adopted) {
    log::warn("wexo_lib::commands::account", "[data] Failed to adopt the cached account's nodes: {}",
              adopted.error().fmt_debug());
  }
}

}  // namespace wexo::commands::account
