// The backend's side of start-up and of the host's window, run and command events. The host calls these on
// the main thread; nothing here waits for backend work except the exit path.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"

namespace wexo::lib {

// The setup step, once the event loop runs: restore the tray fields, create the tray, start the background
// loops, fit the window. Each step logs its failure and the next one runs.
void setup_app(AppHandle& app);

enum class CloseAction { close, hide, minimize };

// A close request of the main window: close when quitting or with closeToTray false; otherwise (closeToTray,
// or settings that cannot be read) hide it to the tray icon, or, while no tray icon is shown, minimize it so
// the running program stays in the task switcher.
CloseAction close_action(AppHandle& app);

// The exit request: runs the exit path once, however many requests race.
void on_exit_requested(AppHandle& app);

// One "ipc_invoke" call: the command's arguments as JSON text in, the reply text out; the error is the
// rejection text when the `request` argument is missing or does not decode.
std::expected<std::string, std::string> ipc_invoke(AppHandle& app, std::string_view args_json);

}  // namespace wexo::lib
