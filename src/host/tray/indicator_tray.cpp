// The host's tray: the AppIndicator icon, the portal's colour scheme and the tray module, wired together.
// Clicks on the menu go to the tray actions on the main thread.
#include <filesystem>
#include <optional>

#include "host/tray/indicator_icon.hpp"
#include "host/tray/portal_theme_source.hpp"
#include "host/tray_backend.hpp"
#include "lib/logging.hpp"
#include "tray/actions/actions.hpp"
#include "tray/refresh.hpp"
#include "tray/tray.hpp"

namespace wexo::host {
namespace {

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
      : icon_([this](std::string_view id, bool check_item) { clicked(id, check_item); }),
        theme_(source_),
        tray_(icon_, theme_, tray::default_icon_folders(resource_dir())) {}

  Status init(lib::AppHandle& app) override {
    app_ = &app;
    return tray_.init_tray(app);
  }

  void refresh(lib::AppHandle& app) override {
    // Requests come from everywhere and nobody waits for them; before set-up or after removal they fail.
    if (auto done = tray_.refresh_tray(app); !done) {
      log::debug("wexo_lib::tray", "[tray] Tray rebuild skipped: {}", done.error().fmt_debug());
    }
  }

  void remove() override { tray_.remove_tray(); }

 private:
  void clicked(std::string_view id, bool check_item) {
    if (!app_) return;
    tray::actions::handle_tray_menu_event(*app_, id);
    // GTK flips a check mark on click; the marks must follow the state, also when the switch fails.
    if (check_item) tray::refresh_tray(*app_);
  }

  PortalThemeSource source_;
  IndicatorIcon icon_;
  windows_theme::TaskbarTheme theme_;
  tray::Tray tray_;
  lib::AppHandle* app_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayBackend> make_tray_backend() { return std::make_unique<IndicatorTray>(); }

}  // namespace wexo::host
