// Turning the account and the settings into the core configuration on disk. Callers hold accountLock.
#pragma once

#include <filesystem>
#include <functional>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"

namespace wexo::commands::vpn {

// Renders for the account's selectable nodes and the stored settings. runtime_active false: writes
// config.yaml and removes config.pending.yaml; true: writes config.pending.yaml and returns its path. Either
// way the nodes the document lists are recorded beside it first (mihomo_config::record_listed_nodes). A
// disabled account, or one without selectable nodes, only removes the pending file. Always returns the path
// of config.yaml unless the pending file was written. before_replacing, when given, runs before config.yaml
// would take a document other than the one it holds; its error is returned with every file as it was.
Result<std::filesystem::path> prepare_mihomo_config(lib::AppHandle& app, const nodeapi::MeResponse& account,
                                                    bool runtime_active,
                                                    const std::function<Status()>& before_replacing = {});

// prepare_mihomo_config for an account refresh: NO_RENDERABLE_NODES counts as done.
Status refresh_mihomo_config(lib::AppHandle& app, const nodeapi::MeResponse& account, bool runtime_active);

}  // namespace wexo::commands::vpn
