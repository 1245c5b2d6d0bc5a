#include <filesystem>
#include <mutex>

#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/refresh.hpp"
#include "commands/payloads.hpp"
#include "commands/vpn/status.hpp"
#include "lib/logging.hpp"
#include "nodeapi/service.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"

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
  auto wanted = TRY(parse_key_payload("key:replace", payload));
  auto key = TRY(validate_account_key(wanted.key));
  // Asked without accountLock, so a stop or a quit never waits on the service.
  auto account = TRY(nodeapi::fetch_account_info(key));
  TRY(require_usable_account(account, kKeyNotChangedMessage));

  auto& bridge = app.state();
  std::lock_guard lock(bridge.accountLock);
  const bool may_run = vpn::core_may_run(app);

  // The stored key and the cached account must belong to the same account: keep the old config.json to put
  // back should the cache write fail. One that cannot be read holds no usable key: it is removed instead.
  auto read = store::read_text(app, store::kConfigFile);
  std::optional<std::string> previous = read ? std::move(*read) : std::nullopt;
  TRY(save_account_key(app, key));
  // Whatever follows, answers asked for with the old key are stale now.
  bridge.accountOrder.key_written();
  if (auto cached = store::write_json_atomic(app, store::kAccountCacheFile, account); !cached) {
    restore_config(app, previous);
    return std::unexpected(std::move(cached.error()));
  }

  auto adopted = TRY(publish_cached_account(app, account, true, may_run));
  return account_payload_to_value(adopted);
}

Result<json> request_new_key(lib::AppHandle&, const json&) {
  auto answer = TRY(nodeapi::request_new_key());
  auto key = TRY(validate_account_key(answer.key));
  return json{{"key", key}};
}

}  // namespace wexo::commands::account
