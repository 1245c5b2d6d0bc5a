// What the tray menu's items do. Clicks arrive on the main thread and are decided at once; the work runs in
// tasks of its own, except quitting, which stops the VPN while the main thread waits.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/records.hpp"
#include "state/user_settings.hpp"

namespace wexo::tray::actions {

// The operations the tray drives, shared with the page's channels. default_peers() wires the program's own.
struct Peers {
  std::function<Result<state::VpnStatus>(lib::AppHandle&)> refresh_status;
  std::function<Result<state::VpnStatus>(lib::AppHandle&)> start;
  std::function<Result<state::VpnStatus>(lib::AppHandle&)> stop;
  std::function<Result<state::SelectionPayload>(lib::AppHandle&, const state::SelectionPayload&)> set_selection;
  std::function<void(lib::AppHandle&)> show_main_window;
};

const Peers& default_peers();

// Main thread. Acts on "tray:toggle-vpn", "tray:open-window", "tray:quit", "tray:mode:<mode>" and
// "tray:node:<id>"; other ids are ignored.
void handle_tray_menu_event(lib::AppHandle& app, std::string_view id, const Peers& peers);
void handle_tray_menu_event(lib::AppHandle& app, std::string_view id);

// Runs the VPN stop on the calling thread (the main thread on the way out) and logs its failure.
void stop_vpn_before_exit(lib::AppHandle& app, const Peers& peers);
void stop_vpn_before_exit(lib::AppHandle& app);

// Task bodies.
void stop_vpn_before_exit_task(lib::AppHandle& app, const Peers& peers);
void toggle_vpn_task(lib::AppHandle& app, const Peers& peers);
void switch_mode_task(lib::AppHandle& app, const Peers& peers, state::ProxyMode mode);
void switch_node_task(lib::AppHandle& app, const Peers& peers, std::string node_id);

}  // namespace wexo::tray::actions
