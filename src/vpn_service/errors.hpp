// Error codes and messages of the privileged VPN service client, kept in one place.
#pragma once

#include <string_view>

namespace wexo::vpn_service::errors {

// service_request hands this pair and the unreachable pair to the HTTP layer, which reports
// transport failures with them.
inline constexpr std::string_view kTimeoutCode = "WINDOWS_VPN_SERVICE_TIMEOUT";
inline constexpr std::string_view kTimeoutMessage = "Windows VPN privileged service request timed out.";
// stop_runtime compares with this code to recognise a service that cannot be reached, so changing
// what it is used for changes how a stop ends.
inline constexpr std::string_view kUnreachableCode = "WINDOWS_VPN_SERVICE_UNREACHABLE";
inline constexpr std::string_view kUnreachableMessage = "Cannot reach Windows VPN privileged service.";
// Covers both a 2xx reply with broken JSON and a failure reply that names no error; the two
// messages below tell them apart.
inline constexpr std::string_view kResponseErrorCode = "WINDOWS_VPN_SERVICE_RESPONSE_ERROR";
inline constexpr std::string_view kInvalidJsonMessage = "Windows VPN service returned invalid JSON.";
inline constexpr std::string_view kRequestFailedMessage = "Windows VPN service request failed.";
// Prefix of a service error name the program has no code of its own for.
inline constexpr std::string_view kServicePrefix = "WINDOWS_SERVICE_";

// Reported when the service manager knows no such service; a service in another state that stays
// silent gets the start failure below.
inline constexpr std::string_view kMissingCode = "WINDOWS_VPN_SERVICE_MISSING";
inline constexpr std::string_view kMissingMessage =
    "The VPN privileged service is not installed. Please reinstall the application.";
inline constexpr std::string_view kStartFailedCode = "WINDOWS_VPN_SERVICE_START_FAILED";
inline constexpr std::string_view kStartFailedMessage =
    "The VPN service failed to start. Please retry or reinstall the application.";

// The service's own "runtime_stop_timeout" maps to the same code, so callers see one code
// whichever side gave up waiting.
inline constexpr std::string_view kStopTimeoutCode = "VPN_STOP_TIMEOUT";
inline constexpr std::string_view kStopTimeoutMessage = "The Windows VPN service did not stop mihomo in time.";

// Used as the detail of an "error" status, not as the message of an AppError.
inline constexpr std::string_view kNotControlledDetail =
    "Windows VPN service runtime is not controlled by the current session.";

}  // namespace wexo::vpn_service::errors
