// Addresses from the account service end up in the user's browser; only https ones are handed on.
#pragma once

#include <string_view>

namespace wexo::commands::account {

// An absolute https URL with a host: "https://" (scheme in any case), a non-empty host, and no white space
// or control characters anywhere. Surrounding Unicode white space is ignored.
bool is_https_url(std::string_view text);

}  // namespace wexo::commands::account
