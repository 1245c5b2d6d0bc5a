// Keeping the main window present: bringing it forward, re-creating it from the application context when it
// is gone (one re-creation at a time), and the debounced fit after moves and scale changes.
#pragma once

#include <cstdint>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::window {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::uint64_t kFitDebounceMs = 350;

// Returns window `main`, building it from its context entry (then fitted, still hidden) when it is missing.
// MAIN_WINDOW_CONFIG_NOT_FOUND, MAIN_WINDOW_CREATE_FAILED. Main thread.
Result<lib::WindowHandle*> create_main_window(lib::AppHandle& app);

// Restores, shows and focuses window `main`, dropping every failure; when it is missing, starts one
// re-creation unless one is under way. Main thread.
void show_main_window(lib::AppHandle& app);

// The tray icon is gone: window `main`, when hidden to the tray, would have no way back, so it is shown, or
// minimized into the taskbar where the show is refused. A window the page has not shown yet is left alone.
// Main thread.
void show_hidden_main_window(lib::AppHandle& app);

// Creates window `main`, logs a failure, and clears mainWindowCreating either way. Main thread.
void recreate_main_window_task(lib::AppHandle& app);

// Numbers a new fit and runs it kFitDebounceMs later unless a newer one was scheduled. Any thread.
void schedule_main_window_fit(lib::AppHandle& app);

// The delayed end of a scheduled fit: fits window `main` when `generation` is still the latest. Main thread.
void debounced_fit_task(lib::AppHandle& app, std::uint64_t generation);

}  // namespace wexo::window
