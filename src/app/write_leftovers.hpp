// Start-up clean-up of what an interrupted write leaves: the temporary siblings of settings.json,
// config.json and account-cache.json in the app-data folder, of config.yaml, config.pending.yaml and
// config.nodes.json in the core's folder, and the partial core downloads (runtimes/runtime.part-<pid>) of
// earlier runs. Set-up runs it first, before anything writes, and only when the host holds the lock of the
// data folder: then no write or download of this or another instance is in flight.
#pragma once

#include "lib/app_handle.hpp"

namespace wexo::app {

// Removes them and logs each one; a failure is logged and start-up goes on.
void remove_write_leftovers(lib::AppHandle& app);

}  // namespace wexo::app
