// Error codes and messages of the VPN connection controller, kept in one place.
#pragma once

#include <string_view>

namespace wexo::commands::vpn::errors {

// Fixed pairs of code and message that the account gate and the VPN start turn into errors, plus
// one message that stands without a code.
inline constexpr std::string_view kAccountDisabledCode = "ACCOUNT_DISABLED";
inline constexpr std::string_view kAccountDisabledMessage = "The account key is disabled";
inline constexpr std::string_view kTrafficExhaustedCode = "TRAFFIC_EXHAUSTED";
inline constexpr std::string_view kTrafficExhaustedMessage = "The account traffic quota is exhausted";
inline constexpr std::string_view kNoAvailableNodesCode = "NO_AVAILABLE_NODES";
inline constexpr std::string_view kNoAvailableNodesMessage = "No available nodes can be used by this account";

inline constexpr std::string_view kStartCancelledCode = "VPN_START_CANCELLED";
inline constexpr std::string_view kStartCancelledMessage = "The VPN start was cancelled: the program is quitting";

// Needs no code because it is not returned as an error: it is the detail published with "error"
// when no recovery attempt left a failure message of its own.
inline constexpr std::string_view kRecoveryExhaustedMessage = "VPN recovery attempts were exhausted";

}  // namespace wexo::commands::vpn::errors
