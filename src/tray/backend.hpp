// The notification-area icon as the tray module drives it. The host implements it over the desktop's
// indicator service; tests use a recording fake. Every call runs on the main thread; failures carry the
// backend's own text. Clicks on menu items reach the host's menu-event handler with the item's id.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tray/icon.hpp"
#include "tray/menu.hpp"

namespace wexo::tray {

inline constexpr std::string_view kTrayId = "wexo-main-tray";

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;

  // Whether the icon with this id is shown.
  virtual bool exists(std::string_view id) = 0;
  // Shows a new icon; its menu opens on a left click too.
  virtual std::expected<void, std::string> create(std::string_view id, const TrayImage& image,
                                                  std::string_view tooltip, const TrayMenu& menu) = 0;
  virtual std::expected<void, std::string> set_image(std::string_view id, const TrayImage& image) = 0;
  virtual std::expected<void, std::string> set_tooltip(std::string_view id, std::string_view tooltip) = 0;
  // Replaces the whole menu: the desktop reads a new layout.
  virtual std::expected<void, std::string> set_menu(std::string_view id, const TrayMenu& menu) = 0;
  // Gives the installed menu the labels, enabled flags and check marks of menu, which has its layout
  // (same_layout): the items are changed in place and the desktop keeps the menu it has.
  virtual std::expected<void, std::string> update_menu(std::string_view id, const TrayMenu& menu) = 0;
  // Removes and hides the icon; false when there was none.
  virtual bool remove(std::string_view id) = 0;
};

}  // namespace wexo::tray
