// What the backend asks of the desktop host. The host implements it over GTK; tests use a recording fake.
// Nothing here may block on the main thread: requests that touch the window or the tray are posted.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "lib/clock.hpp"
#include "lib/error.hpp"
#include "lib/window_handle.hpp"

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
  // Whether the desktop shows our tray icon now (main thread). A tray host may come, go and come back.
  virtual bool tray_shown() = 0;
  // Fits the main window to its monitor (main thread, setup step only).
  virtual void fit_main_window() = 0;
  // Asks the application to exit with this code (posted to the main thread).
  virtual void request_exit(int code) = 0;

  // Runs a background task on its own thread; TASK_SPAWN_FAILED (lib::task_spawn_error) when the system
  // gives it none, and the task is dropped without running.
  virtual Status spawn(std::string name, std::function<void()> task) = 0;
  // Runs a task on the main thread after delay_ms; any thread may post, nobody waits for it.
  virtual void post_main(std::uint64_t delay_ms, std::function<void()> task) = 0;

  // Windows (main thread only): the live window with this label or null, the window entries of the
  // application context, and building a window from one of them (the error is the host's text).
  virtual WindowHandle* get_window(std::string_view label) = 0;
  virtual std::span<const WindowConfig> window_configs() = 0;
  virtual std::expected<WindowHandle*, std::string> build_window(const WindowConfig& config) = 0;
};

}  // namespace wexo::lib
