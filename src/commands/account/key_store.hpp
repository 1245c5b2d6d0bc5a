// The account key: its one rule of form, its protected storage in config.json, and "key:get".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account_key.hpp"

namespace wexo::commands::account {

// The rule of form lives with the service requests that also check it.
using nodeapi::kMaxAccountKeyBytes;
using nodeapi::validate_account_key;

// The stored key (trimmed), none when none is stored, or the store's error; an invalid stored key is
// KEY_INVALID. A key still stored in clear is saved back in protected form on the way.
Result<std::optional<std::string>> load_account_key(lib::AppHandle& app);

// As load, with KEY_MISSING when none is stored.
Result<std::string> require_account_key(lib::AppHandle& app);

// Validates and stores the key, protected; never in clear.
Status save_account_key(lib::AppHandle& app, std::string_view key);

// "key:get": {key: the stored key or null}; the payload is ignored.
Result<json> get_key(lib::AppHandle& app, const json& payload);

}  // namespace wexo::commands::account
