// Reading a clicked tray item's id: which action it asks for, and the mode or node it names.
#pragma once

#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "state/user_settings.hpp"

namespace wexo::tray::actions {

struct MenuAction {
  enum class Kind { ignore, quit, toggle, open_window, mode, node };
  Kind kind = Kind::ignore;
  std::string rest;  // the mode text or node id after the prefix, possibly empty

  bool operator==(const MenuAction&) const = default;
};

// The whole id is compared byte for byte; ids of any other form are ignored.
MenuAction parse_menu_id(std::string_view id);

// "mode.split", "mode.smart", "mode.global"; anything else is INVALID_CONNECTION_MODE {modeKey}.
Result<state::ProxyMode> parse_mode_key(std::string_view key);

}  // namespace wexo::tray::actions
