/*
 * Ties the backend to the GTK main loop and keeps the windows, tray and exit code it works with.
 * Events, tray refreshes and exit requests may come from worker threads, so they are posted as
 * tasks and reach the window map and the tray on the main thread. Running the host builds the
 * configured windows, posts set-up and enters the loop. An exit request, or the last window going,
 * runs the application's exit path, whose callback quits the loop; the stored code is then
 * returned.
 */
#include "host/host_app.hpp"

#include <random>

#include "host/asset_scheme.hpp"
#include "host/main_loop.hpp"
#include "host/web_window.hpp"
#include "host/bridge.hpp"
#include "app/app.hpp"
#include "lib/app_identity.hpp"
#include "lib/logging.hpp"
#include "platform/paths.hpp"
#include "window/fit.hpp"
#include "window/main_window.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib::host";
// Taken while the program loads, before main.
const auto kProcessStart = std::chrono::steady_clock::now();

// Draws 32 hex digits. The remainder by 16 keeps four bits of each draw, so the token spans 32 x 4
// = 128 bits; a draw of 29 leaves 13, the digit "d".
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

std::filesystem::path autostart_dir() {
  auto config = platform::user_config_dir();
  return config ? *config / "autostart" : std::filesystem::path();
}

std::filesystem::path own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("wexo") : exe;
}

}  // namespace

HostApp::HostApp(app_config::AppContext context, std::unique_ptr<TrayBackend> tray)
    : context_(std::move(context)),
      tray_(std::move(tray)),
      state_(lib::system_clock()),
      autostart_(autostart_dir(), std::string(lib::kAppIdentifier), own_executable()),
      bridge_token_(random_token()) {
  web_context_ = webkit_web_context_get_default();
  // One local page: no back-forward or large memory caches.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(web_context_, context_);
}

// Windows hold a reference to this host, so they are destroyed while its other members still
// exist. Left to member order, workers_, declared after windows_, would be gone first.
HostApp::~HostApp() { windows_.clear(); }

Result<std::filesystem::path> HostApp::app_data_dir() {
  auto dir = platform::app_data_dir(lib::kAppIdentifier);
  if (!dir) {
    return fail("APP_DATA_DIR_UNAVAILABLE", "Failed to resolve the application data directory",
                json{{"reason", dir.error()}});
  }
  return *dir;
}

std::filesystem::path HostApp::program_data_dir() { return platform::program_data_dir(); }

std::expected<void, std::string> HostApp::emit(std::string_view event, std::string payload_json) {
  // Delivered on the main thread to every page; a failure there is logged by the bridge.
  post_main(0, [this, event = std::string(event), payload = std::move(payload_json)] {
    for (auto& [label, window] : windows_) window->bridge().emit(event, payload);
  });
  // Success means the event was queued, not that a page has received it.
  return {};
}

void HostApp::request_tray_refresh() {
  post_main(0, [this] { tray_->refresh(*this); });
}

Status HostApp::init_tray() { return tray_->init(*this); }

void HostApp::remove_tray() {
  log::info(kLog, "[app] Exit path: removing the tray icon");
  tray_->remove();
}

bool HostApp::tray_shown() { return tray_->shown(); }

void HostApp::fit_main_window() {
  if (auto* window = get_window(window::kMainWindowLabel)) window::fit_main_window_size(*window);
}

void HostApp::request_exit(int code) {
  post_main(0, [this, code] { exit_requested(code); });
}

Status HostApp::spawn(std::string name, std::function<void()> task) {
  return workers_.spawn(std::move(name), std::move(task));
}

void HostApp::post_main(std::uint64_t delay_ms, std::function<void()> task) {
  post_to_main(delay_ms, std::move(task));
}

// An entry whose window is no longer alive counts as absent, so callers get null for it just as
// for an unknown label.
WebWindow* HostApp::find_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() || !it->second->alive() ? nullptr : it->second.get();
}

lib::WindowHandle* HostApp::get_window(std::string_view label) { return find_window(label); }

std::expected<lib::WindowHandle*, std::string> HostApp::build_window(const lib::WindowConfig& config) {
  if (find_window(config.label)) return std::unexpected("a window labelled " + config.label + " already exists");
  auto window = std::make_unique<WebWindow>(*this, config);
  auto* raw = window.get();
  // If a window that is no longer alive still has an entry under this label, the assignment frees
  // it and the new one takes its place.
  windows_[config.label] = std::move(window);
  return raw;
}

void HostApp::window_destroyed(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The window object is inside its own destroy handler: free it once the handler has returned.
  auto* dead = it->second.release();
  // Erased now rather than with the delayed deletion, so lookups miss the window at once and the
  // test below counts only those that remain.
  windows_.erase(it);
  post_main(0, [dead] { delete dead; });
  if (windows_.empty()) exit_requested(0);
}

void HostApp::exit_requested(int code) {
  exit_code_ = code;
  // The callback may come before the loop starts or after an earlier request has ended it; the
  // flag keeps gtk_main_quit from being called without a running loop.
  app::on_exit_requested(*this, [this] {
    if (!loop_running_) return;
    loop_running_ = false;
    gtk_main_quit();
  });
}

void HostApp::set_prefer_dark(std::optional<bool> dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Saved before the first write, because the property read here is the one overwritten below. If
  // it starts as FALSE, a dark request makes it TRUE and a later empty request restores FALSE.
  if (!system_prefers_dark_) {
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    system_prefers_dark_ = current;
  }
  const gboolean value = dark ? (*dark ? TRUE : FALSE) : *system_prefers_dark_;
  g_object_set(settings, "gtk-application-prefer-dark-theme", value, nullptr);
}

std::uint64_t HostApp::uptime_ms() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart).count());
}

int HostApp::run(app::DataFolderAccess access) {
  for (const auto& config : context_.windows) {
    // A window that cannot be built is logged, and the remaining ones are still tried.
    if (auto built = build_window(config); !built) {
      log::error(kLog, "[app] Failed to create window {}: {}", config.label, built.error());
    }
  }
  loop_running_ = true;
  // Posted instead of called, so set-up runs inside gtk_main and an exit it asks for has a loop to
  // quit.
  post_main(0, [this, access] { app::setup_app(*this, access); });
  gtk_main();
  loop_running_ = false;
  state_.shutdown.request_stop();
  return exit_code_;
}

}  // namespace wexo::host
