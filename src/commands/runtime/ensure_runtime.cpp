#include "commands/runtime/ensure_runtime.hpp"

#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>

#include <unistd.h>

#include "commands/account/key_store.hpp"
#include "lib/logging.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/core_artifact.hpp"
#include "nodeapi/service.hpp"
#include "vpn_service/service_client.hpp"
#include "vpn_service/service_settings.hpp"
#include "commands/runtime/download.hpp"
#include "commands/runtime/files.hpp"
#include "commands/runtime/progress.hpp"
#include "http/transfer.hpp"
#include "state/bridge_state.hpp"
#include "store/data_store.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::commands::runtime {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kInstalledMismatch = "Installed mihomo core checksum does not match";

json ready_result(const nodeapi::MihomoCoreArtifact& artifact, const fs::path& core) {
  return json{{"state", "ready"},
              {"target", vpn_process::kCoreTarget},
              {"version", artifact.version ? json(*artifact.version) : json(nullptr)},
              {"sha256", artifact.sha256},
              {"path", core.string()}};
}

// The installed core's digest; none when it is not a regular file or cannot be read.
std::optional<std::string> installed_digest(const fs::path& core) {
  std::error_code ec;
  if (!fs::is_regular_file(core, ec)) return std::nullopt;
  auto digest = sha256_file(core);
  if (!digest) return std::nullopt;
  return *digest;
}

AppError mismatch(std::string message, const std::string& expected, const std::string& actual) {
  return AppError::make("MIHOMO_RUNTIME_VERIFY_FAILED", std::move(message),
                        json{{"expected", expected}, {"actual", actual}});
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// Asks the account service which core is current for this platform.
Result<nodeapi::MihomoCoreArtifact> check_core(std::string_view key) {
  auto list = TRY(nodeapi::fetch_core_list(key));
  if (list.cores.empty()) {
    return fail("MIHOMO_CORE_RESPONSE_EMPTY", "The account service returned no mihomo core targets");
  }
  return nodeapi::select_core_artifact(list, vpn_process::kCoreTarget);
}

// The service could not be asked or answered badly; a rejected key is not such a failure.
bool check_unavailable(const AppError& error) {
  return error.code.starts_with("NODE_API_") || error.code.starts_with("MIHOMO_CORE_");
}

bool account_cached(lib::AppHandle& app) {
  auto cached = store::read_json<nodeapi::MeResponse>(app, store::kAccountCacheFile);
  return cached && cached->has_value();
}

// The program is quitting: the run stops where it is, and no staged core stays behind.
AppError cancelled(const fs::path& staged = {}) {
  if (!staged.empty()) remove_quietly(staged);
  return AppError::make("MIHOMO_RUNTIME_CANCELLED", "The mihomo core installation was cancelled: the program is quitting");
}

json unchecked_result(const fs::path& core, const std::string& digest, const AppError& error) {
  return json{{"state", "skipped"},
              {"reason", "core_check_failed"},
              {"target", vpn_process::kCoreTarget},
              {"sha256", digest},
              {"path", core.string()},
              {"error", json::parse(error.to_json())}};
}

}  // namespace

Result<json> ensure_runtime(lib::AppHandle& app) {
  auto& bridge = app.state();
  std::lock_guard ensure_lock(bridge.runtimeEnsureLock);
  // vpnOperationLock only once there is a core to install: a stop never waits on the account service or the
  // download. When the program begins to quit, every request of this run ends at once, and so does the run.
  std::optional<state::BridgeState::VpnOperation> operation;
  const std::stop_token quitting = bridge.shutdown.get_token();
  http::CancelScope cancel_requests(quitting);
  if (quitting.stop_requested()) return std::unexpected(cancelled());

  auto key = TRY(commands::account::load_account_key(app));
  if (!key) {
    emit_runtime_progress(app, "skipped");
    return json{{"state", "skipped"}, {"reason", "key_missing"}};
  }
  emit_runtime_progress(app, "checking");
  auto trimmed = TRY(commands::account::validate_account_key(*key));

  const fs::path core = vpn_service::runtime_binary_path();
  auto checked = check_core(trimmed);
  const auto installed = installed_digest(core);
  if (!checked && quitting.stop_requested()) return std::unexpected(cancelled());
  if (!checked) {
    // Unreachable or blocked service (where a VPN is needed most): connect with what is installed, as long as
    // there is an account to connect with. The next run checks again.
    if (!check_unavailable(checked.error()) || !installed || !account_cached(app)) {
      return std::unexpected(std::move(checked.error()));
    }
    log::warn("wexo_lib::commands::runtime", "[runtime] Failed to check the mihomo core, keeping the installed one: {}",
              checked.error().fmt_debug());
    emit_runtime_progress(app, "skipped", std::nullopt, checked.error().message);
    return unchecked_result(core, *installed, checked.error());
  }
  const auto& artifact = *checked;

  if (installed && *installed == artifact.sha256) {
    emit_runtime_progress(app, "ready", 100, artifact.version);
    return ready_result(artifact, core);
  }
  emit_runtime_progress(app, installed ? "updating" : "downloading", 0, artifact.version);

  auto staged = TRY(prepare_runtime_storage(app));
  if (auto downloaded = download_core(app, artifact, staged); !downloaded) {
    if (quitting.stop_requested()) return std::unexpected(cancelled());
    return std::unexpected(std::move(downloaded.error()));
  }

  emit_runtime_progress(app, "verifying");
  auto staged_digest = sha256_file(staged);
  if (!staged_digest) {
    return std::unexpected(reason_error("MIHOMO_RUNTIME_VERIFY_FAILED", "Failed to calculate the mihomo core checksum",
                                        staged_digest.error()));
  }
  if (*staged_digest != artifact.sha256) {
    remove_quietly(staged);
    return std::unexpected(mismatch("The mihomo core checksum does not match", artifact.sha256, *staged_digest));
  }

  {
    // A start or stop stuck on a silent service may hold the lock until the program ends without waiting for
    // it: the staged core goes when the quit begins.
    std::stop_callback drop_staged(quitting, [&staged] { remove_quietly(staged); });
    operation.emplace(bridge);
  }
  if (quitting.stop_requested()) return std::unexpected(cancelled(staged));
  emit_runtime_progress(app, "installing", std::nullopt, artifact.version);
  if (bridge.vpnActive.load() || installed) {
    std::lock_guard account(bridge.accountLock);
    if (auto stopped = commands::vpn::stop_runtime(app); !stopped) {
      if (quitting.stop_requested()) return std::unexpected(cancelled(staged));
      return std::unexpected(std::move(stopped.error()));
    }
    // Stopped like any stop: what waited is in use, and the account's nodes are offered while disconnected.
    if (auto moved = commands::vpn::core_stopped(app); !moved) {
      log::warn("wexo_lib::commands::runtime", "[runtime] Failed to apply the waiting mihomo config: {}",
                moved.error().fmt_debug());
    }
    bridge.set_vpn_active(false);
    commands::vpn::publish_status(app, "disconnected", std::nullopt);
  }

  const json install_request{{"sourcePath", staged.string()}, {"sha256", artifact.sha256}};
  auto installed_reply = vpn_service::service_request("POST", vpn_service::kInstallPath, install_request,
                                                      vpn_service::request_timeout_ms());
  remove_quietly(staged);
  if (!installed_reply && quitting.stop_requested()) return std::unexpected(cancelled());
  if (!installed_reply) {
    emit_runtime_progress(app, "error", std::nullopt, installed_reply.error().message);
    return std::unexpected(std::move(installed_reply.error()));
  }

  auto now_installed = sha256_file(core);
  if (!now_installed) {
    return std::unexpected(reason_error("MIHOMO_RUNTIME_VERIFY_FAILED", "Failed to verify the installed mihomo core",
                                        now_installed.error()));
  }
  if (*now_installed != artifact.sha256) {
    emit_runtime_progress(app, "error", std::nullopt, std::string(kInstalledMismatch));
    return std::unexpected(
        mismatch("The installed mihomo core checksum does not match", artifact.sha256, *now_installed));
  }
  emit_runtime_progress(app, "ready", 100, artifact.version);
  return ready_result(artifact, core);
}

}  // namespace wexo::commands::runtime
