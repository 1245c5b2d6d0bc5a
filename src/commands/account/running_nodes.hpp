// The one switch of the nodes offered (selection, tray, page, latency): while the core may run, those of the
// configuration it was started with (config.yaml's record, selection::running_nodes); when it does not run,
// the cached account's. Every flow that learns which holds accountLock and comes through here: a refresh
// (its probe), a start (it runs the config.yaml it wrote), a stop and a core installation (the core stopped)
// and the start-up restore (it cannot ask: a core may run on from an earlier run).
#pragma once

#include "commands/account/payloads.hpp"
#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/account.hpp"

namespace wexo::commands::account {

// Takes the running configuration's nodes (core_may_run) or the account's as the ones offered: the tray
// nodes, the stored selection reconciled against them. Returns the page's payload for "node:onListUpdated",
// which the caller sends once the rest of its steps are done.
Result<AccountPayload> offer_nodes(lib::AppHandle& app, const nodeapi::MeResponse& account, bool core_may_run);

// offer_nodes for the cached account, then the tray rebuilt and "node:onListUpdated" when what they show
// changed. Without a cached account only the switch is made. A failure is logged: the flow that got here
// has succeeded all the same.
void offer_cached_nodes(lib::AppHandle& app, bool core_may_run);
// The same with the cached account already at hand.
void offer_cached_nodes(lib::AppHandle& app, const nodeapi::MeResponse& cached, bool core_may_run);

}  // namespace wexo::commands::account
