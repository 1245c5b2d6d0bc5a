// The notification-area icon as the host carries it out. The host asks for it at set-up, after each tray
// refresh request and on the exit path; the icon itself lives behind this seam.
#pragma once

#include <memory>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::host {

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // Creates the icon from the bridge state (main thread, set-up).
  virtual Status init(lib::AppHandle& app) = 0;
  // Rebuilds the icon from the bridge state (main thread).
  virtual void refresh(lib::AppHandle& app) = 0;
  // Removes the icon if there is one (main thread, exit path).
  virtual void remove() = 0;
  // Whether the icon is shown now (main thread).
  virtual bool shown() = 0;
};

// This build's tray.
std::unique_ptr<TrayBackend> make_tray_backend();

}  // namespace wexo::host
