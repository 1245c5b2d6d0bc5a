// What the backend asks of the desktop host. The host implements it over GTK; tests use a recording fake.
// Nothing here may block on the main thread: requests that touch the window or the tray are posted.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "lib/clock.hpp"
#include "lib/error.hpp"

namespace wexo::state {
class BridgeState;
}

namespace wexo::lib {

// The launch-at-login registration; failures carry the component's text.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<bool, std::string> is_enabled() = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual state::BridgeState& state() = 0;
  virtual Clock& clock() = 0;
  virtual Autostart& autostart() = 0;

  // The per-user application-data folder, or APP_DATA_DIR_UNAVAILABLE.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The machine-wide data folder (ProgramData).
  virtual std::filesystem::path program_data_dir() = 0;

  // Sends an event with a JSON payload to every page; the error text comes from the host.
  virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;

  // Asks the main thread to rebuild the tray from the bridge state; never waits for it.
  virtual void request_tray_refresh() = 0;
  // Creates the tray icon (main thread, setup step only).
  virtual Status init_tray() = 0;
  // Removes the tray icon (main thread, exit path only).
  virtual void remove_tray() = 0;
  // Fits the main window to its monitor (main thread, setup step only).
  virtual void fit_main_window() = 0;
  // Asks the application to exit with this code (posted to the main thread).
  virtual void request_exit(int code) = 0;

  // Runs a background task on its own thread.
  virtual void spawn(std::string name, std::function<void()> task) = 0;
};

}  // namespace wexo::lib
