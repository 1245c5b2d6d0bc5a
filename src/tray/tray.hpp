// The tray icon's life: created once at set-up, brought up to date from a fresh snapshot whenever something it
// shows changed, removed on the way out. Builds run on the main thread only; any thread may ask for one.
#pragma once

#include <optional>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "tray/backend.hpp"
#include "tray/icon.hpp"
#include "tray/menu.hpp"
#include "taskbar_theme/taskbar_theme.hpp"

namespace wexo::tray {

class Tray {
 public:
  Tray(TrayBackend& backend, taskbar_theme::TaskbarTheme& theme, IconFolders folders)
      : backend_(backend), theme_(theme), folders_(std::move(folders)) {}

  // Main thread, set-up step. Builds menu and icon, starts the taskbar-theme watcher, then shows the icon.
  // With the icon already there it rebuilds instead. TRAY_ICON_NOT_FOUND, TRAY_ICON_LOAD_FAILED,
  // TRAY_INITIALIZE_FAILED {reason}, TRAY_NOT_INITIALIZED.
  Status init_tray(lib::AppHandle& app);

  // Main thread. Applies image, tooltip and menu of a fresh snapshot under trayRefresh; a tooltip failure is
  // ignored. A menu equal to the installed one is left alone, one with the same layout is changed in place,
  // and only another layout replaces it. TRAY_NOT_INITIALIZED, TRAY_UPDATE_FAILED {reason}, the icon errors.
  // A failure keeps the previous menu as the last one.
  Status refresh_tray(lib::AppHandle& app);

  // Main thread, exit path. Removes and hides the icon; false when there was none.
  bool remove_tray();

  // Main thread. The desktop's tray host went away and took the icon: forgets it, so a later host gets a new
  // one, and brings back a main window hidden to the tray. False when there was no icon.
  bool tray_host_gone(lib::AppHandle& app);

  // The menu last installed on the icon.
  const std::optional<TrayMenu>& last_menu() const { return menu_; }
  IconCache& icon_cache() { return icons_; }

 private:
  struct Built {
    TraySnapshot snapshot;
    TrayMenu menu;
    std::shared_ptr<const TrayImage> image;
  };
  Result<Built> build(lib::AppHandle& app);
  std::expected<void, std::string> apply_menu(const TrayMenu& menu);

  TrayBackend& backend_;
  taskbar_theme::TaskbarTheme& theme_;
  IconFolders folders_;
  IconCache icons_;
  std::optional<TrayMenu> menu_;
};

}  // namespace wexo::tray
