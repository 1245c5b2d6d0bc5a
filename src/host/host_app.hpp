// The desktop host: lib::AppHandle over GTK 3 and WebKitGTK. Owns the bridge state, the windows built from
// the application context, the tray seam and the exit path. Everything but post_main, spawn, emit,
// request_tray_refresh and request_exit runs on the main thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "app-config/app_context.hpp"
#include "app/app.hpp"
#include "host/tray_backend.hpp"
#include "lib/app_handle.hpp"
#include "lib/worker_pool.hpp"
#include "platform/autostart.hpp"
#include "state/bridge_state.hpp"

namespace wexo::host {

class WebWindow;

class HostApp final : public lib::AppHandle {
 public:
  HostApp(app_config::AppContext context, std::unique_ptr<TrayBackend> tray);
  ~HostApp() override;

  state::BridgeState& state() override { return state_; }
  lib::Clock& clock() override { return lib::system_clock(); }
  lib::Autostart& autostart() override { return autostart_; }
  Result<std::filesystem::path> app_data_dir() override;
  std::filesystem::path program_data_dir() override;
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
  void request_tray_refresh() override;
  Status init_tray() override;
  void remove_tray() override;
  bool tray_shown() override;
  void fit_main_window() override;
  void request_exit(int code) override;
  Status spawn(std::string name, std::function<void()> task) override;
  void post_main(std::uint64_t delay_ms, std::function<void()> task) override;
  lib::WindowHandle* get_window(std::string_view label) override;
  std::span<const lib::WindowConfig> window_configs() override { return context_.windows; }
  std::expected<lib::WindowHandle*, std::string> build_window(const lib::WindowConfig& config) override;

  const app_config::AppContext& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  // A secret of this process that the bridge script sends with every call (see bridge.cpp).
  const std::string& bridge_token() const { return bridge_token_; }
  WebWindow* find_window(std::string_view label);

  // The window's GTK window is gone; the last one gone asks for exit.
  void window_destroyed(std::string_view label);
  // An exit request: the main loop ends with `code` once the exit path has run (app::on_exit_requested).
  void exit_requested(int code);

  // The page's theme request: dark, light, or nothing to follow the system again.
  void set_prefer_dark(std::optional<bool> dark);
  // Milliseconds since the host started (for the start-up log lines).
  std::uint64_t uptime_ms() const;

  // Builds the windows of the context, runs set-up and the main loop; returns the exit code.
  int run(app::DataFolderAccess access);

 private:
  app_config::AppContext context_;
  std::unique_ptr<TrayBackend> tray_;
  state::BridgeState state_;
  platform::LoginItem autostart_;
  WebKitWebContext* web_context_ = nullptr;
  std::string bridge_token_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  lib::WorkerPool workers_;
  std::optional<gboolean> system_prefers_dark_;
  int exit_code_ = 0;
  bool loop_running_ = false;
};

}  // namespace wexo::host
