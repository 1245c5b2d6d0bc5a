// The tray's peers in the program: the VPN controller, the selection operation and the main window.
#include <utility>

#include "commands/selection/selection.hpp"
#include "commands/vpn/start.hpp"
#include "commands/vpn/status.hpp"
#include "commands/vpn/stop.hpp"
#include "tray/actions/actions.hpp"
#include "window/main_window.hpp"

namespace wexo::tray::actions {

const Peers& default_peers() {
  static const Peers peers{
      .refresh_status = &commands::vpn::refresh_status,
      .start = &commands::vpn::start,
      .stop = &commands::vpn::stop,
      .set_selection = &commands::selection::set_selection,
      .show_main_window = &window::show_main_window,
  };
  return peers;
}

void handle_tray_menu_event(lib::AppHandle& app, std::string_view id) {
  handle_tray_menu_event(app, id, default_peers());
}

bool begin_exit(lib::AppHandle& app, std::function<void()> done) {
  return begin_exit(app, default_peers(), std::move(done));
}

}  // namespace wexo::tray::actions
