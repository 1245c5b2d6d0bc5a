#include <filesystem>
#include <mutex>

#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/refresh.hpp"
#include "commands/events.hpp"
#include "commands/payloads.hpp"
#include "commands/selection/configured_nodes.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/vpn/status.hpp"
#include "lib/logging.hpp"
#include "nodeapi/service.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "tray/refresh.hpp"

namespace wexo::commands::account {
namespace {

constexpr std::string_view kKeyNotChangedMessage =
    "The account service returned no usable node data; the stored key was not changed";

// Puts config.json back as it was before the new key was saved (removed when there was none).
void restore_config(lib::AppHandle& app, const std::optional<std::string>& previous) {
  Status restored;
  if (previous) {
    restored = store::write_text_atomic(app, store::kConfigFile, *previous);
  } else if (auto path = store::app_data_file_path(app, store::kConfigFile); path) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) {
      restored = std::unexpected(
          store::io_error("DATA_STORE_WRITE_FAILED", "Failed to restore the account key", *path, ec.message()));
    }
  } else {
    restored = std::unexpected(std::move(path.error()));
  }
  if (!restored) {
    log::warn("wexo_lib::commands::account", "[data] Failed to put the previous account key back: {}",
              restored.error().fmt_debug());
  }
}

}  // namespace

Result<json> replace_key(lib::AppHandle& app, const json& payload) {
  auto& bridge = app.state();
  std::lock_guard lock(bridge.accountLock);
  const bool active = vpn::is_active(app);

  auto wanted = parse_key_payload("key:replace", payload);
  if (!wanted) return std::unexpected(std::move(wanted.error()));
  auto key = validate_account_key(wanted->key);
  if (!key) return std::unexpected(std::move(key.error()));
  auto account = nodeapi::fetch_account_info(*key);
  if (!account) return std::unexpected(std::move(account.error()));
  if (auto usable = require_usable_account(*account, kKeyNotChangedMessage); !usable) {
    return std::unexpected(std::move(usable.error()));
  }

  // The stored key and the cached account must belong to the same account: keep the old config.json to put
  // back should the cache write fail.
  auto previous = store::read_text(app, store::kConfigFile);
  if (!previous) return std::unexpected(std::move(previous.error()));
  if (auto saved = save_account_key(app, *key); !saved) return std::unexpected(std::move(saved.error()));
  if (auto cached = store::write_json_atomic(app, store::kAccountCacheFile, *account); !cached) {
    restore_config(app, *previous);
    return std::unexpected(std::move(cached.error()));
  }

  bridge.set_tray_nodes(selection::tray_nodes(*account));
  if (auto reconciled = reconcile_selected_node(app, *account); !reconciled) {
    return std::unexpected(std::move(reconciled.error()));
  }
  if (auto rendered = vpn::refresh_mihomo_config(app, *account, active); !rendered) {
    return std::unexpected(std::move(rendered.error()));
  }
  tray::refresh_tray(app);
  emit_node_list_updated(app, *account);
  return account_payload_to_value(account_payload_from_me(*account));
}

Result<json> request_new_key(lib::AppHandle&, const json&) {
  auto answer = nodeapi::request_new_key();
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto key = validate_account_key(answer->key);
  if (!key) return std::unexpected(std::move(key.error()));
  return json{{"key", *key}};
}

}  // namespace wexo::commands::account
