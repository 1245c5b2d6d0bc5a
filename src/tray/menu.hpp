// The tray menu as plain data: the backend turns it into native widgets. Built whole from each snapshot; the
// tray compares it with the installed one to change items in place where it can.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tray/snapshot.hpp"

namespace wexo::tray {

inline constexpr std::string_view kToggleId = "tray:toggle-vpn";
inline constexpr std::string_view kOpenWindowId = "tray:open-window";
inline constexpr std::string_view kQuitId = "tray:quit";
inline constexpr std::string_view kModePrefix = "tray:mode:";
inline constexpr std::string_view kNodePrefix = "tray:node:";

struct MenuEntry {
  enum class Kind { item, check, submenu, separator };

  Kind kind = Kind::item;
  std::optional<std::string> id;  // delivered to the menu-event handler on click
  std::string label;
  bool enabled = true;
  bool checked = false;             // check items only
  std::vector<MenuEntry> children;  // submenus only

  bool operator==(const MenuEntry&) const = default;
};

using TrayMenu = std::vector<MenuEntry>;

// Toggle, separator, mode submenu, node submenu, separator, open window, quit.
TrayMenu build_tray_menu(const TraySnapshot& snapshot);

// Whether two menus have the same items (kinds, ids, nesting) and differ at most in labels, enabled flags and
// check marks, so one can become the other by changing items in place.
bool same_layout(const TrayMenu& a, const TrayMenu& b);

}  // namespace wexo::tray
