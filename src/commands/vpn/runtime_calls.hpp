// The controller's calls to the privileged service: the status probe, the stop, and the start with the
// readiness wait for the core's control API. The service manager is the machine's; tests substitute one.
#pragma once

#include <cstdint>
#include <filesystem>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "platform/service_manager.hpp"
#include "state/records.hpp"
#include "vpn_service/runtime_status.hpp"

namespace wexo::commands::vpn {

inline constexpr int kControlReadyAttempts = 20;
inline constexpr std::uint64_t kControlReadyRetryMs = 300;

platform::ServiceManager& service_manager();

Result<vpn_service::RuntimeReport> probe_runtime(lib::AppHandle& app);
Status stop_runtime(lib::AppHandle& app);

// Makes the service ready, asks it to start the core with this configuration, then probes the core's
// control API up to 20 times 300 ms apart. A core that never answers is stopped again and gives
// MIHOMO_CONTROL_UNREACHABLE {attempts: 20}.
Status start_runtime(lib::AppHandle& app, const std::filesystem::path& config_path);

#ifdef WEXO_TEST_SEAMS
namespace testing {
// Replaces the machine's service manager (null: back to it).
void use_service_manager(platform::ServiceManager* manager);
}  // namespace testing
#endif

}  // namespace wexo::commands::vpn
