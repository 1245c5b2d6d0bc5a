// The running core's configuration against the cached account. While a newer configuration waits for the
// core to stop, the nodes offered (selection, tray, page, latency) stay those the core runs with; once the
// newer one is in use, the cached account's nodes are adopted.
#pragma once

#include "lib/app_handle.hpp"

namespace wexo::commands::account {

// Under accountLock, before an account is cached and the configuration re-rendered: while the core is
// active, keeps the nodes of the configuration it runs (the cached account's, unless kept already);
// otherwise drops them, as the configuration written next is the one the core will start with.
void keep_running_nodes(lib::AppHandle& app, bool active);

// Under accountLock, once the core no longer runs an older configuration (stopped, or started from the
// cached account): the cached account's nodes become the offered ones: the tray nodes, the selection
// reconciled against them, the tray rebuilt and "node:onListUpdated" sent. Nothing when none were kept. A
// failure is logged: the stop or start that got here has succeeded all the same.
void adopt_cached_nodes(lib::AppHandle& app);

}  // namespace wexo::commands::account
