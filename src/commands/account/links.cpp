/*
 * Asks the service for a web address tied to the stored key and returns it as {url}. The handlers
 * ignore their payload and pass a fixed action name to get_action_url; without a stored key it
 * fails before any request.
 */
#include "commands/account/channels.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/web_links.hpp"
#include "nodeapi/service.hpp"

namespace wexo::commands::account {

Result<json> get_action_url(lib::AppHandle& app, std::string_view action) {
  auto key = TRY(require_account_key(app));
  auto url = TRY(nodeapi::fetch_action_url(action, key));
  // The page opens the address in the user's browser.
  if (!is_https_url(url)) {
    // The details name the action but leave out the rejected address.
    return fail("NODE_API_MALFORMED_RESPONSE", "The Wexo account service returned a URL that is not https",
                json{{"action", action}});
  }
  return json{{"url", std::move(url)}};
}

Result<json> get_buy_pro_url(lib::AppHandle& app, const json&) { return get_action_url(app, "get_buypro_url"); }
Result<json> get_reset_url(lib::AppHandle& app, const json&) { return get_action_url(app, "get_reset_url"); }
Result<json> get_activate_url(lib::AppHandle& app, const json&) { return get_action_url(app, "get_activate_url"); }

}  // namespace wexo::commands::account
