// What an account must be for a connection: enabled, quota left, at least one node it may use.
#pragma once

#include "lib/error.hpp"
#include "nodeapi/account.hpp"

namespace wexo::commands::vpn {

// ACCOUNT_DISABLED, TRAFFIC_EXHAUSTED or NO_AVAILABLE_NODES, checked in that order.
Status check_account(const nodeapi::MeResponse& account);

}  // namespace wexo::commands::vpn
