// Start-up clean-up of what an interrupted record write leaves: the temporary siblings of settings.json,
// config.json and account-cache.json in the app-data folder, and of config.yaml and config.pending.yaml in
// the core's folder. Set-up runs it first, before anything writes, and only when the host holds the lock of the
// data folder: then no write of this or another instance is in flight.
#pragma once

#include "lib/app_handle.hpp"

namespace wexo::app {

// Removes them and logs each one; a failure is logged and start-up goes on.
void remove_write_leftovers(lib::AppHandle& app);

}  // namespace wexo::app
