// The program's client of the running core's REST control API on 127.0.0.1:CONTROLLER_PORT: liveness,
// proxy-group selection, traffic totals and the group latency test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/send_request.hpp"
#include "lib/error.hpp"

namespace wexo::control_api {

inline constexpr std::uint64_t kProbeTimeoutMs = 1500;
inline constexpr std::uint64_t kSelectTimeoutMs = 2500;
inline constexpr std::uint64_t kConnectionsTimeoutMs = 1500;
inline constexpr std::uint64_t kDelayTimeoutMs = 8000;
inline constexpr std::uint64_t kCoreDelayTestMs = 5000;

// One request with the given secret; the reply whatever its status. MIHOMO_CONTROL_TIMEOUT or
// MIHOMO_CONTROL_UNREACHABLE.
Result<http::Reply> request_with_secret(std::string_view method, std::string_view path, const std::optional<json>& body,
                                        std::uint64_t timeout_ms, std::string_view secret);
// The same with CONTROL_API_SECRET.
Result<http::Reply> request(std::string_view method, std::string_view path, const std::optional<json>& body,
                            std::uint64_t timeout_ms);

// GET /version answers 2xx within 1500 ms. Never fails.
bool probe_version();

// PUT /proxies/{group} {"name": outbound}; MIHOMO_SELECTOR_RESPONSE_ERROR for a non-2xx answer.
Status select_proxy(std::string_view group, std::string_view outbound);

struct TrafficTotals {
  std::uint64_t uploadTotal = 0;
  std::uint64_t downloadTotal = 0;
  bool operator==(const TrafficTotals&) const = default;
};

// GET /connections; a counter that is not a non-negative JSON integer reads as 0.
Result<TrafficTotals> traffic_totals();

// GET /group/{group}/delay against the connectivity-check URL: the core's object of name -> delay in ms.
Result<json> test_group_delay(std::string_view group);

}  // namespace wexo::control_api
