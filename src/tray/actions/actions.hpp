// What the tray menu's items do, and the exit path the tray's Quit shares with the application's exit request.
// Clicks arrive on the main thread and are decided at once; the work runs in tasks of its own, the stop before
// exit too: the main loop runs on meanwhile and waits for it at most kExitStopLimitMs.
#pragma once

#include <cstdint>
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

// How long the exit waits for the VPN stop: a service that has not answered by then is given up on.
inline constexpr std::uint64_t kExitStopLimitMs = 4000;

// Main thread. Acts on "tray:toggle-vpn", "tray:open-window", "tray:quit", "tray:mode:<mode>" and
// "tray:node:<id>"; other ids are ignored.
void handle_tray_menu_event(lib::AppHandle& app, std::string_view id, const Peers& peers);
void handle_tray_menu_event(lib::AppHandle& app, std::string_view id);

// Main thread. The exit path, once per process, by whichever exit comes first (the tray's Quit, the
// application's exit request). The first call sets `quitting`, stops the background work (BridgeState::shutdown:
// the scheduled refresh, the watchdog, the requests of a core installation), hides the main window and removes
// the tray icon at once, then stops the VPN before exit; `done` runs later on the main thread. It returns true.
// Later calls do nothing and return false.
bool begin_exit(lib::AppHandle& app, const Peers& peers, std::function<void()> done);
bool begin_exit(lib::AppHandle& app, std::function<void()> done);

// Main thread. Runs the VPN stop on a worker and logs its failure; `done` runs once on the main thread, when
// the stop has ended or kExitStopLimitMs have passed (logged: the core may still be running), whichever is
// first. Without a thread for the stop, that is logged and `done` runs at once.
void stop_vpn_before_exit(lib::AppHandle& app, const Peers& peers, std::function<void()> done);

// Task bodies.
void stop_vpn_before_exit_task(lib::AppHandle& app, const Peers& peers);
void toggle_vpn_task(lib::AppHandle& app, const Peers& peers);
void switch_mode_task(lib::AppHandle& app, const Peers& peers, state::ProxyMode mode);
void switch_node_task(lib::AppHandle& app, const Peers& peers, std::string node_id);

}  // namespace wexo::tray::actions
