// The host's tray: the AppIndicator icon, the portal's colour scheme and the tray module, wired together.
// Clicks on the menu go to the tray actions on the main thread. The icon follows the tray host: created when
// one appears on the session bus (also after a failed set-up), dropped when it goes away, which also brings
// back a window hidden to the tray.
#include <filesystem>
#include <optional>

#include "host/tray/indicator_icon.hpp"
#include "host/tray/portal_theme_source.hpp"
#include "host/tray_backend.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "tray/actions/actions.hpp"
#include "tray/tray.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib::tray";

// The program's resource folder: "resources" beside the executable, where the build puts the pictures.
std::optional<std::filesystem::path> resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path() / "resources";
}

class IndicatorTray final : public TrayBackend {
 public:
  IndicatorTray()
      : icon_([this](std::string_view id) { clicked(id); }),
        theme_(source_),
        tray_(icon_, theme_, tray::default_icon_folders(resource_dir())) {}

  ~IndicatorTray() override { unwatch(); }

  Status init(lib::AppHandle& app) override {
    app_ = &app;
    auto done = tray_.init_tray(app);
    // At login the tray host may come after us, and it may restart: follow it on the session bus.
    watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kTrayHostName, G_BUS_NAME_WATCHER_FLAGS_NONE, &host_appeared,
                              &host_vanished, this, nullptr);
    return done;
  }

  void refresh(lib::AppHandle& app) override {
    // Requests come from everywhere and nobody waits for them; before set-up or after removal they fail.
    if (auto done = tray_.refresh_tray(app); !done) {
      log::debug(kLog, "[tray] Tray rebuild skipped: {}", done.error().fmt_debug());
    }
  }

  void remove() override {
    unwatch();  // no icon again once the exit path has removed it
    tray_.remove_tray();
  }

  bool shown() override { return icon_.exists(tray::kTrayId); }

 private:
  static void host_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto& tray = *static_cast<IndicatorTray*>(self);
    if (!tray.app_ || tray.icon_.exists(tray::kTrayId)) return;
    if (auto done = tray.tray_.init_tray(*tray.app_); !done) {
      log::warn(kLog, "[tray] Failed to show the tray icon to the tray host that appeared: {}",
                done.error().fmt_debug());
    } else {
      log::info(kLog, "[tray] A tray host appeared: the tray icon is shown");
    }
  }

  static void host_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto& tray = *static_cast<IndicatorTray*>(self);
    if (!tray.app_ || !tray.tray_.tray_host_gone(*tray.app_)) return;
    log::info(kLog, "[tray] The tray host went away: the tray icon is gone until one appears");
  }

  void unwatch() {
    if (watch_) g_bus_unwatch_name(watch_);
    watch_ = 0;
  }

  void clicked(std::string_view id) {
    if (!app_) return;
    log::debug(kLog, "[tray] Menu item {} clicked", id);
    // The icon has put back the mark GTK flipped; what the action changes reaches the menu by its own
    // refresh request, so one click makes one update.
    tray::actions::handle_tray_menu_event(*app_, id);
  }

  PortalThemeSource source_;
  IndicatorIcon icon_;
  taskbar_theme::TaskbarTheme theme_;
  tray::Tray tray_;
  lib::AppHandle* app_ = nullptr;
  guint watch_ = 0;
};

}  // namespace

std::unique_ptr<TrayBackend> make_tray_backend() { return std::make_unique<IndicatorTray>(); }

}  // namespace wexo::host
