// The core as the privileged service reports it: the status the user sees, a bounded wait for a stop, and
// a stop that forgives a service which fails after stopping the core or is not running at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "lib/clock.hpp"
#include "lib/error.hpp"
#include "platform/service_manager.hpp"
#include "state/records.hpp"

namespace wexo::vpn_service {

inline constexpr int kStopWaitAttempts = 8;
inline constexpr std::uint64_t kStopWaitPauseMs = 500;
inline constexpr std::uint64_t kStopWaitRequestCapMs = 1000;

// GET /v1/runtime/status: the status ("connected", "connecting", "disconnected" or "error"), with whether
// the service reports the core's process at all: `running` true, or a state that names one ("starting",
// "running", "stopping", "error"), whatever the status says of the core's control API; only a reply without
// one says that the core does not run. A core the service reports running is confirmed through the core's
// own control API; one that does not answer this process's secret is "error". Only a failed status request
// is an error.
struct RuntimeReport {
  state::VpnStatus status;
  bool process = false;
};
Result<RuntimeReport> probe_runtime_report();

// Up to 8 status requests until the service reports the core not running; pauses 500 ms after a reply
// saying it runs or a failed request. Never fails.
bool wait_for_runtime_stop(lib::Clock& clock);

// POST /v1/runtime/stop, then the wait unless the reply says the core stopped. VPN_STOP_TIMEOUT when the
// core keeps running. A failed request counts as done at once when the service is unreachable and the
// service manager does not report it running; otherwise when the wait sees the core stop.
Status stop_runtime(platform::ServiceManager& manager, lib::Clock& clock);

// The reading rules of the status reply's members, for tests and callers that read replies themselves.
// core_answers runs only for a reply that reports the core running.
RuntimeReport report_from_reply(const json& reply, const std::function<bool()>& core_answers);
std::optional<std::uint64_t> started_at_ms(const json& value);

}  // namespace wexo::vpn_service
