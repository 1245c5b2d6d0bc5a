/*
 * Builds the tray menu from one snapshot and compares two menus by structure. Each clickable entry
 * carries an id that parse_menu_id reads back after a click, so the ids and prefixes here must
 * stay in step with that parser. Separators, submenus and the empty-list placeholder carry none.
 */
#include "tray/menu.hpp"

#include <algorithm>

#include "tray/texts.hpp"

namespace wexo::tray {
namespace {

using Kind = MenuEntry::Kind;

MenuEntry item(std::optional<std::string> id, std::string_view label, bool enabled) {
  return MenuEntry{.kind = Kind::item, .id = std::move(id), .label = std::string(label), .enabled = enabled};
}

MenuEntry check(std::string id, std::string label, bool checked) {
  return MenuEntry{.kind = Kind::check, .id = std::move(id), .label = std::move(label), .checked = checked};
}

MenuEntry separator() { return MenuEntry{.kind = Kind::separator}; }

MenuEntry mode_submenu(const TraySnapshot& snap) {
  MenuEntry sub{.kind = Kind::submenu, .label = std::string(mode_label(snap.locale, snap.mode))};
  for (std::string_view mode : {kModeSplit, kModeSmart, kModeGlobal}) {
    // The key already starts with "mode.", so the full id reads "tray:mode:mode.split".
    sub.children.push_back(check(std::string(kModePrefix) + std::string(mode),
                                 std::string(mode_label(snap.locale, mode)), snap.mode == mode));
  }
  return sub;
}

MenuEntry node_submenu(const TraySnapshot& snap) {
  // In smart mode the core picks the node, so the list is shown but cannot be used.
  MenuEntry sub{.kind = Kind::submenu,
                .label = tray_node_label(snap),
                .enabled = snap.mode != kModeSmart && !snap.nodes.empty()};
  for (const TrayNode& node : snap.nodes) {
    // Matched by id, not by name, so two nodes with the same name are not both checked.
    const bool selected = snap.selectedNode && snap.selectedNode->id == node.id;
    sub.children.push_back(
        check(std::string(kNodePrefix) + node.id, node_display_name(snap.locale, node.name), selected));
  }
  // A disabled line without an id keeps the submenu from being empty. When nodes arrive, its
  // replacement by check items counts as a new layout.
  if (snap.nodes.empty()) sub.children.push_back(item(std::nullopt, tray_text(snap.locale, "node_none_available"), false));
  return sub;
}

}  // namespace

TrayMenu build_tray_menu(const TraySnapshot& snap) {
  // A start or a watchdog recovery is under way: a second toggle would only queue behind it.
  const bool toggle_enabled = !snap.toggleBusy && snap.status != "connecting" && snap.status != "reconnecting";
  TrayMenu menu;
  menu.push_back(item(std::string(kToggleId), tray_text(snap.locale, snap.vpnOn ? "vpn_disable" : "vpn_enable"),
                      toggle_enabled));
  menu.push_back(separator());
  menu.push_back(mode_submenu(snap));
  menu.push_back(node_submenu(snap));
  menu.push_back(separator());
  menu.push_back(item(std::string(kOpenWindowId), tray_text(snap.locale, "show_window"), true));
  menu.push_back(item(std::string(kQuitId), tray_text(snap.locale, "quit"), true));
  return menu;
}

// The four-iterator std::equal also compares lengths, so an added or removed node gives false.
// Order counts too: nodes A, B against B, A differ by id, while a renamed node or a moved check
// mark still gives true. Children are compared by the same rule, down to empty lists, which are
// equal.
bool same_layout(const TrayMenu& a, const TrayMenu& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MenuEntry& x, const MenuEntry& y) {
    return x.kind == y.kind && x.id == y.id && same_layout(x.children, y.children);
  });
}

}  // namespace wexo::tray
