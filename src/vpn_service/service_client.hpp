// Requests to the privileged VPN service's local HTTP JSON interface. Address, secret and time limits are
// read afresh for every request; each request has its own connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "platform/service_manager.hpp"
#include "lib/clock.hpp"

namespace wexo::vpn_service {

inline constexpr std::string_view kHealthPath = "/healthz";
inline constexpr std::string_view kStatusPath = "/v1/runtime/status";
inline constexpr std::string_view kStartPath = "/v1/runtime/start";
inline constexpr std::string_view kStopPath = "/v1/runtime/stop";
inline constexpr std::string_view kInstallPath = "/v1/runtime/install";

// The reply as JSON (an empty object for a blank or non-JSON 2xx body), or an AppError: the timeout and
// unreachable errors, WINDOWS_VPN_SERVICE_RESPONSE_ERROR for a 2xx that claims JSON and is not, and the
// mapped service error for any other status.
Result<json> service_request(std::string_view method, std::string_view path, const std::optional<json>& body,
                             std::uint64_t timeout_ms);

// The error of a non-2xx reply: code from the service's `error`, message from its `message`.
AppError service_error(std::string_view method, std::string_view url, long status, std::string_view body);

// GET /healthz succeeds.
bool service_healthy();

// Makes the service answer: starts it through the service manager when the health check fails, then checks
// health up to 8 times 500 ms apart. WINDOWS_VPN_SERVICE_MISSING or WINDOWS_VPN_SERVICE_START_FAILED.
Status ensure_service_ready(platform::ServiceManager& manager, lib::Clock& clock);

inline constexpr int kReadyAttempts = 8;
inline constexpr std::uint64_t kReadyPauseMs = 500;

}  // namespace wexo::vpn_service
