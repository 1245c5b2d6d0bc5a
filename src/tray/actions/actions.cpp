#include "tray/actions/actions.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "tray/actions/menu_id.hpp"
#include "tray/errors.hpp"
#include "tray/refresh.hpp"
#include "window/main_window.hpp"

namespace wexo::tray::actions {
namespace {

constexpr std::string_view kTarget = "wexo_lib::tray::actions";

bool is_active(std::string_view state) {
  return state == "connected" || state == "connecting" || state == "reconnecting";
}

void quit(lib::AppHandle& app, const Peers& peers) {
  // The exit request that follows the stop finds the exit path begun and lets the main loop end.
  if (!begin_exit(app, peers, [&app] { app.request_exit(0); })) app.request_exit(0);
}

void toggle(lib::AppHandle& app, const Peers& peers) {
  if (app.state().trayToggleBusy.exchange(true)) return;
  // Shows the toggle item disabled while the task runs.
  tray::refresh_tray(app);
  if (auto spawned = app.spawn("tray-toggle", [&app, peers] { toggle_vpn_task(app, peers); }); !spawned) {
    // The task will not clear the busy flag: clear it here, or the item stays disabled for good.
    log::warn(kTarget, "[tray] Failed to toggle VPN: {}", spawned.error().fmt_debug());
    app.state().trayToggleBusy.store(false);
    tray::refresh_tray(app);
  }
}

void switch_mode(lib::AppHandle& app, const Peers& peers, std::string_view key) {
  auto mode = parse_mode_key(key);
  if (!mode) {
    log::warn(kTarget, "[tray] Failed to switch mode: {}", mode.error().fmt_debug());
    return;
  }
  if (auto spawned = app.spawn("tray-mode", [&app, peers, m = *mode] { switch_mode_task(app, peers, m); }); !spawned) {
    log::warn(kTarget, "[tray] Failed to switch mode: {}", spawned.error().fmt_debug());
  }
}

void switch_node(lib::AppHandle& app, const Peers& peers, std::string node_id) {
  // The menu may be older than the node list: only a node the tray still knows is passed on.
  const bool known = app.state().trayNodes.with([&](const std::vector<state::TrayNode>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [&](const state::TrayNode& n) { return n.id == node_id; });
  });
  if (!known) {
    const auto error = AppError::make(std::string(errors::kNodeNotFound), std::string(errors::kNodeNotFoundMsg),
                                      json{{"nodeId", node_id}});
    log::warn(kTarget, "[tray] Failed to switch node: {}", error.fmt_debug());
    return;
  }
  auto spawned = app.spawn("tray-node", [&app, peers, id = std::move(node_id)]() mutable {
    switch_node_task(app, peers, std::move(id));
  });
  if (!spawned) log::warn(kTarget, "[tray] Failed to switch node: {}", spawned.error().fmt_debug());
}

}  // namespace

void handle_tray_menu_event(lib::AppHandle& app, std::string_view id, const Peers& peers) {
  auto action = parse_menu_id(id);
  switch (action.kind) {
    case MenuAction::Kind::quit:
      return quit(app, peers);
    case MenuAction::Kind::toggle:
      return toggle(app, peers);
    case MenuAction::Kind::open_window:
      return peers.show_main_window(app);
    case MenuAction::Kind::mode:
      return switch_mode(app, peers, action.rest);
    case MenuAction::Kind::node:
      return switch_node(app, peers, std::move(action.rest));
    case MenuAction::Kind::ignore:
      return;
  }
}

bool begin_exit(lib::AppHandle& app, const Peers& peers, std::function<void()> done) {
  auto& state = app.state();
  if (state.quitting.exchange(true)) return false;
  // A core download in flight ends now and lets go of vpnOperationLock, which the stop below needs.
  state.shutdown.request_stop();
  // The user sees the program go at once, and the tray can start nothing while the stop runs.
  if (auto* window = app.get_window(window::kMainWindowLabel)) (void)window->hide();
  app.remove_tray();
  stop_vpn_before_exit(app, peers, std::move(done));
  return true;
}

void stop_vpn_before_exit(lib::AppHandle& app, const Peers& peers, std::function<void()> done) {
  // Both ends run on the main thread; the first one finishes the exit.
  struct Exit {
    std::function<void()> done;
    std::atomic<bool> stopped{false};
  };
  auto exit = std::make_shared<Exit>();
  exit->done = std::move(done);
  const auto finish = [exit] {
    if (auto done = std::exchange(exit->done, nullptr)) done();
  };
  app.post_main(kExitStopLimitMs, [exit, finish] {
    if (exit->done && !exit->stopped.load()) {
      log::warn(kTarget, "[tray] The VPN stop before exit did not end within {} ms; the core may still be running",
                kExitStopLimitMs);
    }
    finish();
  });
  auto spawned = app.spawn("exit-stop", [&app, peers, exit, finish] {
    stop_vpn_before_exit_task(app, peers);
    exit->stopped.store(true);
    app.post_main(0, finish);
  });
  if (!spawned) {
    log::warn(kTarget, "[tray] Failed to stop VPN before exit: {}", spawned.error().fmt_debug());
    exit->stopped.store(true);
    finish();
  }
}

void stop_vpn_before_exit_task(lib::AppHandle& app, const Peers& peers) {
  if (auto stopped = peers.stop(app); !stopped) {
    log::warn(kTarget, "[tray] Failed to stop VPN before exit: {}", stopped.error().fmt_debug());
  }
}

void toggle_vpn_task(lib::AppHandle& app, const Peers& peers) {
  // Unlike the page's toggle, a failed probe changes nothing: the tray has nobody to show the error to.
  auto result = peers.refresh_status(app);
  if (result) result = is_active(result->state) ? peers.stop(app) : peers.start(app);
  if (!result) log::warn(kTarget, "[tray] Failed to toggle VPN: {}", result.error().fmt_debug());
  app.state().trayToggleBusy.store(false);
  tray::refresh_tray(app);
}

void switch_mode_task(lib::AppHandle& app, const Peers& peers, state::ProxyMode mode) {
  if (auto done = peers.set_selection(app, state::SelectionPayload{.mode = mode}); !done) {
    log::warn(kTarget, "[tray] Failed to switch mode: {}", done.error().fmt_debug());
  }
}

void switch_node_task(lib::AppHandle& app, const Peers& peers, std::string node_id) {
  if (auto done = peers.set_selection(app, state::SelectionPayload{.nodeId = std::move(node_id)}); !done) {
    log::warn(kTarget, "[tray] Failed to switch node: {}", done.error().fmt_debug());
  }
}

}  // namespace wexo::tray::actions
