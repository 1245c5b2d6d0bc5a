// The backend's side of start-up and of the host's window, run and command events. The host calls these on
// the main thread; nothing here waits for backend work except the exit path.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"

namespace wexo::lib {

// The setup step, once the event loop runs: restore the tray fields, create the tray, start the background
// loops, fit the window. Each step logs its failure and the next one runs.
void setup_app(AppHandle& app);

// A close request of the main window: true when it should be hidden instead (closeToTray, or settings that
// cannot be read), false when it may close (quitting, or closeToTray false).
bool hide_on_close(AppHandle& app);

// The exit request: runs the exit path once, however many requests race.
void on_exit_requested(AppHandle& app);

// One "ipc_invoke" call: the command's arguments as JSON text in, the reply text out; the error is the
// rejection text when the `request` argument is missing or does not decode.
std::expected<std::string, std::string> ipc_invoke(AppHandle& app, std::string_view args_json);

// Receives the answer of one "ipc_invoke" call on the main thread: the reply text, or the rejection text.
using IpcReply = std::function<void(std::expected<std::string, std::string>)>;

// Main thread. Runs one "ipc_invoke" call as a task of its own and posts its answer back, handing the reply
// over to the posted task. When no task can be started, answers at once with the TASK_SPAWN_FAILED error.
void invoke_handler(AppHandle& app, std::string args_json, IpcReply reply);

}  // namespace wexo::lib
