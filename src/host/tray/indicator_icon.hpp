// The tray icon over Ayatana AppIndicator: the picture by file (through the indicator's icon theme path),
// the tooltip as the indicator's title, and the menu as GTK widgets, which libdbusmenu exports to the desktop.
// A new menu is a new layout there; changed labels, enabled flags and marks are item property updates. Main
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <libayatana-appindicator/app-indicator.h>

#include "tray/backend.hpp"

namespace wexo::host {

// The session-bus name of the desktop's tray host (the status-notifier watcher); no icon shows without it.
inline constexpr const char* kTrayHostName = "org.kde.StatusNotifierWatcher";

class IndicatorIcon final : public tray::TrayBackend {
 public:
  // Receives the id of every clicked menu item.
  using ClickHandler = std::function<void(std::string_view id)>;

  explicit IndicatorIcon(ClickHandler on_click) : on_click_(std::move(on_click)) {}
  ~IndicatorIcon() override;
  IndicatorIcon(const IndicatorIcon&) = delete;
  IndicatorIcon& operator=(const IndicatorIcon&) = delete;

  bool exists(std::string_view id) override;
  std::expected<void, std::string> create(std::string_view id, const tray::TrayImage& image,
                                          std::string_view tooltip, const tray::TrayMenu& menu) override;
  std::expected<void, std::string> set_image(std::string_view id, const tray::TrayImage& image) override;
  std::expected<void, std::string> set_tooltip(std::string_view id, std::string_view tooltip) override;
  std::expected<void, std::string> set_menu(std::string_view id, const tray::TrayMenu& menu) override;
  std::expected<void, std::string> update_menu(std::string_view id, const tray::TrayMenu& menu) override;
  bool remove(std::string_view id) override;

 private:
  GtkWidget* build_menu(const tray::TrayMenu& entries);
  GtkWidget* build_entry(const tray::MenuEntry& entry);
  void install_menu(GtkWidget* menu, const tray::TrayMenu& entries);
  void update_entries(const tray::TrayMenu& shown, const tray::TrayMenu& wanted, std::size_t& next);
  void drop_menu();

  ClickHandler on_click_;
  std::string id_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;       // our reference to the installed menu
  tray::TrayMenu shown_;            // what the installed menu shows
  std::vector<GtkWidget*> items_;   // its entries' widgets, depth first (owned by menu_)
  std::string theme_path_, icon_, title_;
};

}  // namespace wexo::host
