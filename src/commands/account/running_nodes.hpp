// The switch from the running core's configuration to the cached account's. While a newer configuration
// waits (config.pending.yaml), the nodes offered (selection, tray, page, latency) are those of config.yaml,
// the one the core runs (selection::offered_nodes); once the newer one is in use, the cached account's
// nodes take over.
#pragma once

#include "lib/app_handle.hpp"

namespace wexo::commands::account {

// Under accountLock, once a configuration that waited is in use (the stop moved it over config.yaml, or a
// start wrote config.yaml from the cached account in its place): the cached account's nodes become the
// offered ones: the tray nodes, the selection reconciled against them, the tray rebuilt and
// "node:onListUpdated" sent. A failure is logged: the stop or start that got here has succeeded all the
// same.
void adopt_cached_nodes(lib::AppHandle& app);

}  // namespace wexo::commands::account
