/*
 * Carries the controller's requests to the privileged service. Stop and start get their service
 * manager from one accessor, which tests can redirect, while the probe asks the platform directly.
 * The start then polls the core's control API and falls back on the stop here when the core does
 * not answer in time.
 */
#include "commands/vpn/runtime_calls.hpp"

#include <atomic>

#include "control_api/client.hpp"
#include "control_api/errors.hpp"
#include "lib/logging.hpp"
#include "lib/unicode.hpp"
#include "platform/runtime.hpp"
#include "vpn_service/service_client.hpp"
#include "vpn_service/service_settings.hpp"

namespace wexo::commands::vpn {
namespace {

#ifdef WEXO_TEST_SEAMS
// Not owned: a substituted manager must outlive its use, or be replaced by null first.
std::atomic<platform::ServiceManager*> g_manager{nullptr};
#endif

// The start request carries the path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path) { return unicode::to_utf8_lossy(path.string()); }

}  // namespace

platform::ServiceManager& service_manager() {
#ifdef WEXO_TEST_SEAMS
  if (auto* manager = g_manager.load()) return *manager;
#endif
  return platform::system_service_manager();
}

Result<vpn_service::RuntimeReport> probe_runtime(lib::AppHandle&) { return platform::runtime_report(); }

Status stop_runtime(lib::AppHandle& app) { return platform::stop_runtime(service_manager(), app.clock()); }

Status start_runtime(lib::AppHandle& app, const std::filesystem::path& config_path) {
  if (auto ready = vpn_service::ensure_service_ready(service_manager(), app.clock()); !ready) return ready;
  auto started = TRY(vpn_service::service_request("POST", vpn_service::kStartPath,
                                                  json{{"configPath", path_text(config_path)}},
                                                  vpn_service::request_timeout_ms()));

  // The service accepting the request does not yet mean that the core listens. No sleep follows
  // the last probe, so the pauses add up to at most 19 × 300 = 5700 ms, with the time of the
  // probes on top.
  for (int attempt = 1; attempt <= kControlReadyAttempts; ++attempt) {
    if (control_api::probe_version()) return {};
    if (attempt < kControlReadyAttempts) app.clock().sleep_ms(kControlReadyRetryMs);
  }
  // Built before the cleanup and returned after it, so the caller learns why the start failed; a
  // stop that fails as well is only logged.
  auto unreachable = AppError::make(std::string(control_api::errors::kUnreachableCode),
                                    "Cannot reach mihomo control API after process start",
                                    json{{"attempts", kControlReadyAttempts}});
  if (auto stopped = stop_runtime(app); !stopped) {
    log::warn(vpn_service::kLogTarget, "[mihomo] Failed to clean up Windows runtime after startup failure: {}",
              stopped.error().fmt_debug());
  }
  return std::unexpected(std::move(unreachable));
}

#ifdef WEXO_TEST_SEAMS
void testing::use_service_manager(platform::ServiceManager* manager) { g_manager = manager; }
#endif

}  // namespace wexo::commands::vpn
