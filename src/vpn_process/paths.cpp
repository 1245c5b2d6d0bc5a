/*
 * Resolves the core's working folder and its executable, and reports a failure with the reason or
 * the path in its details. The folder is only composed, while the executable is looked up on disk.
 */
#include "vpn_process/paths.hpp"

#include <sys/stat.h>

#include "vpn_service/service_settings.hpp"

namespace wexo::vpn_process {

Result<std::filesystem::path> mihomo_work_dir(lib::AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) {
    const auto& details = dir.error().details;
    std::string reason = dir.error().message;
    // A text under "reason" is more exact than the outer message, so it wins; details of another
    // shape fall back to the message.
    if (details && details->is_object() && details->contains("reason") && (*details)["reason"].is_string()) {
      reason = (*details)["reason"].get<std::string>();
    }
    return fail("MIHOMO_WORK_DIR_UNAVAILABLE", "Failed to resolve app data directory for mihomo",
                json{{"reason", reason}});
  }
  return *dir / std::string(kWorkDirName);
}

Result<std::filesystem::path> mihomo_binary_path() {
  auto path = vpn_service::runtime_binary_path();
  struct stat st{};
  // A dangling link fails stat and counts as missing, as does a folder at that path.
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return path;
  return fail("MIHOMO_BINARY_NOT_FOUND", "mihomo binary not found for this platform", json{{"path", path.string()}});
}

}  // namespace wexo::vpn_process
