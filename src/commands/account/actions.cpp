/*
 * Runs a service action on the stored key and answers with the account as it stands afterwards.
 * Both handlers lead to run_account_action and differ in the flag alone. A failing step ends the
 * call, so the action is not sent unless the key checks pass.
 */
#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/payloads.hpp"
#include "commands/account/refresh.hpp"
#include "commands/payloads.hpp"
#include "nodeapi/service.hpp"

namespace wexo::commands::account {

Result<json> run_account_action(lib::AppHandle& app, const json& payload, bool activate) {
  const std::string_view channel = activate ? "account:activate" : "account:reset";
  const std::string_view action = activate ? "activate" : "reset";
  auto basis = TRY(require_refresh_basis(app));
  if (payload.is_object() && payload.contains("key")) {
    auto given = TRY(parse_key_payload(channel, payload));
    auto key = TRY(validate_account_key(given.key));
    // basis.key was validated on loading, so both sides are in the same form here.
    if (key != basis.key) {
      return fail("KEY_MISMATCH", "The requested account action does not match the stored key");
    }
  }
  auto key = TRY(validate_account_key(basis.key));
  TRY(nodeapi::run_account_action(action, key));
  // The action has already taken effect by now: an error from here means that the refresh failed,
  // not the action.
  auto account = TRY(refresh_or_cached(app, basis, true));
  return account_payload_to_value(account_payload(app, account));
}

Result<json> activate_account(lib::AppHandle& app, const json& payload) { return run_account_action(app, payload, true); }
Result<json> reset_account(lib::AppHandle& app, const json& payload) { return run_account_action(app, payload, false); }

}  // namespace wexo::commands::account
