// The application's wiring above the flows: the backend's side of start-up and of the host's window, run and
// command events. The host calls these on the main thread; nothing here waits for backend work.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"

namespace wexo::app {

// Whether this process alone writes the application-data folder: it holds the single-instance lock. Without
// it another instance may be writing there, so the temporary files of writes are left alone.
enum class DataFolderAccess { exclusive, shared };

// The setup step, once the event loop runs: remove what interrupted writes left (exclusive access only),
// restore the tray fields, create the tray, start the background loops, fit the window. Each step logs its
// failure and the next one runs. The host calls it before any page call can write.
void setup_app(lib::AppHandle& app, DataFolderAccess access = DataFolderAccess::exclusive);

enum class CloseAction { close, hide, minimize };

// A close request of the main window: close when quitting or with closeToTray false; otherwise (closeToTray,
// or settings that cannot be read) hide it to the tray icon, or, while no tray icon is shown, minimize it so
// the running program stays in the task switcher.
CloseAction close_action(lib::AppHandle& app);

// An exit request (main thread). The first one begins the exit path (tray::actions::begin_exit) and `finish`
// (which ends the main loop) runs once the VPN stop before exit has ended or its time is up; the main loop runs
// on meanwhile. Any later one, the exit path's own when the tray's Quit began it included, runs `finish` at once.
void on_exit_requested(lib::AppHandle& app, std::function<void()> finish);

// One "ipc_invoke" call: the command's arguments as JSON text in, the reply text out; the error is the
// rejection text when the `request` argument is missing or does not decode.
std::expected<std::string, std::string> ipc_invoke(lib::AppHandle& app, std::string_view args_json);

// The same call as a task, its reply handed to `deliver` on the main thread. `deliver` and what it holds go
// with the posted task and the worker keeps no copy, so they are released on the main thread even when that
// task ends before the worker does (the page's reply handle may only be released there). Main thread only:
// when no task can be started it answers at once with the TASK_SPAWN_FAILED error.
using IpcReply = std::expected<std::string, std::string>;
void ipc_invoke_async(lib::AppHandle& app, std::string args_json, std::function<void(const IpcReply&)> deliver);

}  // namespace wexo::app
