#include "app/write_leftovers.hpp"

#include <array>
#include <string_view>

#include "commands/runtime/download.hpp"
#include "commands/runtime/files.hpp"
#include "lib/logging.hpp"
#include "mihomo_config/files.hpp"
#include "mihomo_config/listed_nodes.hpp"
#include "store/atomic_file.hpp"
#include "store/data_store.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::app {
namespace {

void log_sweep(const store::TempSweep& swept) {
  for (const auto& path : swept.removed) {
    log::info("wexo_lib", "[data] Removed a temporary file left by an interrupted write: {}", path.string());
  }
  for (const auto& failure : swept.failures) {
    log::warn("wexo_lib", "[data] Failed to remove temporary files left by an interrupted write: {}", failure);
  }
}

}  // namespace

void remove_write_leftovers(lib::AppHandle& app) {
  // Without a folder there is nothing to clean; the restore that follows reports the folder.
  auto data_dir = app.app_data_dir();
  if (!data_dir) return;
  constexpr std::array<std::string_view, 3> records{store::kSettingsFile, store::kConfigFile,
                                                    store::kAccountCacheFile};
  log_sweep(store::remove_temp_siblings(*data_dir, records));
  if (auto work_dir = vpn_process::mihomo_work_dir(app)) {
    constexpr std::array<std::string_view, 3> core_files{mihomo_config::kConfigFileName,
                                                         mihomo_config::kPendingFileName,
                                                         mihomo_config::kListedNodesFileName};
    log_sweep(store::remove_temp_siblings(*work_dir, core_files));
    // A failed core download keeps runtime.part-<pid> for that process's next try; with the data folder's
    // lock held no other process can be downloading here, so every one of them is left by an ended run.
    log_sweep(store::remove_files_named(commands::runtime::runtime_storage_dir(*work_dir),
                                        commands::runtime::is_partial_download));
  }
}

}  // namespace wexo::app
