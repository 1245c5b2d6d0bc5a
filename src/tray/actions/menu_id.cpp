/*
 * Turns a clicked item's id back into an action by stripping the prefixes that build_tray_menu put
 * on. The text after a prefix is passed on unchecked: parse_mode_key judges a mode, and
 * switch_node looks a node id up in the current list.
 */
#include "tray/actions/menu_id.hpp"

#include "tray/errors.hpp"
#include "tray/menu.hpp"

namespace wexo::tray::actions {

MenuAction parse_menu_id(std::string_view id) {
  using Kind = MenuAction::Kind;
  if (id == kQuitId) return {Kind::quit};
  if (id == kToggleId) return {Kind::toggle};
  if (id == kOpenWindowId) return {Kind::open_window};
  // "tray:mode:mode.smart" leaves "mode.smart", the form parse_mode_key compares with.
  if (id.starts_with(kModePrefix)) return {Kind::mode, std::string(id.substr(kModePrefix.size()))};
  if (id.starts_with(kNodePrefix)) return {Kind::node, std::string(id.substr(kNodePrefix.size()))};
  return {Kind::ignore};
}

Result<state::ProxyMode> parse_mode_key(std::string_view key) {
  if (key == kModeSplit) return state::ProxyMode::split;
  if (key == kModeSmart) return state::ProxyMode::smart;
  if (key == kModeGlobal) return state::ProxyMode::global;
  return fail(std::string(errors::kInvalidMode), std::string(errors::kInvalidModeMsg), json{{"modeKey", key}});
}

}  // namespace wexo::tray::actions
