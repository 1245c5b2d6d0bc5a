#pragma once

#include "lib/app_handle.hpp"

namespace wexo::tray {

// Asks the main thread to rebuild the tray from the bridge state. Callers change what the tray shows first;
// nobody waits for the rebuild, so it is safe under any lock.
inline void refresh_tray(lib::AppHandle& app) { app.request_tray_refresh(); }

}  // namespace wexo::tray
