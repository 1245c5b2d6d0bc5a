// The start-up restore: the tray fields from what the last run stored.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::app {

// Restores the tray fields from settings.json and account-cache.json at start-up: the nodes offered are
// config.yaml's (a core may run on from an earlier run), the stored choice reconciled with them.
Status restore_persisted_state(lib::AppHandle& app);

}  // namespace wexo::app
