// The account key's one rule of form, shared by the service requests and the key store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::nodeapi {

inline constexpr std::size_t kMaxAccountKeyBytes = 512;

// Trimmed key of 1 to 512 UTF-8 bytes without control code points, or KEY_INVALID.
Result<std::string> validate_account_key(std::string_view text);

}  // namespace wexo::nodeapi
