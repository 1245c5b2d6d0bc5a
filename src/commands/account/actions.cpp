#include <mutex>

#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/refresh.hpp"
#include "commands/payloads.hpp"
#include "commands/vpn/status.hpp"
#include "nodeapi/service.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::account {

Result<json> run_account_action(lib::AppHandle& app, const json& payload, bool activate) {
  const std::string_view channel = activate ? "account:activate" : "account:reset";
  const std::string_view action = activate ? "activate" : "reset";
  nodeapi::MeResponse account;
  {
    std::lock_guard lock(app.state().accountLock);
    const bool active = vpn::is_active(app);
    auto stored = TRY(require_account_key(app));

    if (payload.is_object() && payload.contains("key")) {
      auto given = TRY(parse_key_payload(channel, payload));
      auto key = TRY(validate_account_key(given.key));
      if (key != stored) {
        return fail("KEY_MISMATCH", "The requested account action does not match the stored key");
      }
    }

    auto key = TRY(validate_account_key(stored));
    TRY(nodeapi::run_account_action(action, key));
    account = TRY(refresh_account_and_config(app, key, active));
  }
  return account_payload_to_value(account_payload_from_me(account));
}

Result<json> activate_account(lib::AppHandle& app, const json& payload) { return run_account_action(app, payload, true); }
Result<json> reset_account(lib::AppHandle& app, const json& payload) { return run_account_action(app, payload, false); }

}  // namespace wexo::commands::account
