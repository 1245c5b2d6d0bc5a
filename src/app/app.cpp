/*
 * Connects the host's start-up, close, exit and command events to the backend. A page command
 * arrives as JSON text, is decoded and dispatched on a worker, and its reply is posted back to the
 * main thread. Arguments that cannot be decoded give a rejection text, while a failure of the
 * command itself travels inside the reply JSON.
 */
#include "app/app.hpp"

#include <utility>

#include "app/restore.hpp"
#include "commands/account/refresh_loop.hpp"
#include "commands/dispatch.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "commands/vpn/watchdog.hpp"
#include "lib/json_strict.hpp"
#include "lib/logging.hpp"
#include "app/write_leftovers.hpp"
#include "state/bridge_state.hpp"
#include "state/ipc.hpp"
#include "tray/actions/actions.hpp"

namespace wexo::app {

void setup_app(lib::AppHandle& app, DataFolderAccess access) {
  // Comes before the background loops start, so a temporary file of a write they might make cannot
  // be taken for a leftover.
  if (access == DataFolderAccess::exclusive) {
    remove_write_leftovers(app);
  } else {
    log::warn("wexo_lib", "[data] Keeping temporary files of interrupted writes: another instance may be writing them");
  }
  // Precedes init_tray so that the stored selection is already in the state when the tray is
  // created.
  if (auto restored = restore_persisted_state(app); !restored) {
    log::warn("wexo_lib", "[data] Failed to restore persisted state: {}", restored.error().fmt_debug());
  }
  if (auto tray = app.init_tray(); !tray) {
    log::warn("wexo_lib", "[tray] Failed to initialize tray: {}", tray.error().fmt_debug());
  }
  // Without a thread for a loop the program still serves the page and the tray.
  if (auto spawned = commands::account::spawn_account_refresh(app); !spawned) {
    log::warn("wexo_lib", "[data] Failed to start the scheduled account refresh: {}", spawned.error().fmt_debug());
  }
  if (auto spawned = commands::vpn::spawn_watchdog(app); !spawned) {
    log::warn("wexo_lib", "[vpn] Failed to start the VPN watchdog: {}", spawned.error().fmt_debug());
  }
  app.fit_main_window();
}

CloseAction close_action(lib::AppHandle& app) {
  // Tested before the settings, so a close while quitting does not depend on loading them and
  // cannot end in hiding or minimizing.
  if (app.state().quitting.load()) return CloseAction::close;
  auto settings = commands::settings_commands::load_settings(app);
  if (settings && !settings->closeToTray) return CloseAction::close;
  // Without an icon a hidden window could not be reopened: minimize instead.
  return app.tray_shown() ? CloseAction::hide : CloseAction::minimize;
}

void on_exit_requested(lib::AppHandle& app, std::function<void()> finish) {
  // `finish` is passed without std::move because it is still needed here when begin_exit returns
  // false.
  if (!tray::actions::begin_exit(app, finish)) finish();
}

std::expected<std::string, std::string> ipc_invoke(lib::AppHandle& app, std::string_view args_json) {
  const auto reject = [](const std::string& why) {
    return std::unexpected("invalid args `request` for command `ipc_invoke`: " + why);
  };
  auto args = json_strict::parse(args_json);
  if (!args) return reject(args.error());
  // For "{}" the full text is: invalid args `request` for command `ipc_invoke`: command ipc_invoke
  // missing required key request.
  if (!args->is_object() || !args->contains("request")) {
    return reject("command ipc_invoke missing required key request");
  }
  auto request = state::IpcInvokeRequest::from_command_arg((*args)["request"]);
  if (!request) return reject(request.error());
  // From here on an error is data: the dispatcher's result is wrapped whole, so the caller
  // receives a reply either way.
  return state::IpcResponse{commands::dispatch_ipc(app, *request)}.to_json();
}

void ipc_invoke_async(lib::AppHandle& app, std::string args_json, std::function<void(const IpcReply&)> deliver) {
  // `app` is captured by reference and must outlive the task. `deliver` is copied, not moved,
  // because the branch for a failed spawn still calls it.
  auto spawned = app.spawn("ipc", [&app, args = std::move(args_json), deliver]() mutable {
    auto reply = ipc_invoke(app, args);
    // exchange leaves this task's copy empty, whatever a moved-from function would hold.
    app.post_main(0, [deliver = std::exchange(deliver, nullptr), reply = std::move(reply)] { deliver(reply); });
  });
  // No task could start: answer at once (this is the main thread).
  if (!spawned) deliver(state::IpcResponse{std::unexpected(std::move(spawned.error()))}.to_json());
}

}  // namespace wexo::app
