/*
 * Finds, builds, shows and fits the main window, looking it up by label each time rather than
 * keeping a pointer. When it is missing, show_main_window sets mainWindowCreating and posts
 * recreate_main_window_task, which clears the flag when done. Scheduled fits take a number from a
 * counter in the shared state, so only the last request of a burst takes effect.
 */
#include "window/main_window.hpp"

#include <algorithm>

#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "window/fit.hpp"

namespace wexo::window {
namespace {

constexpr const char* kLog = "wexo_lib::window";

}  // namespace

Result<lib::WindowHandle*> create_main_window(lib::AppHandle& app) {
  if (auto* existing = app.get_window(kMainWindowLabel)) return existing;

  const auto configs = app.window_configs();
  const auto entry = std::find_if(configs.begin(), configs.end(),
                                  [](const lib::WindowConfig& c) { return c.label == kMainWindowLabel; });
  if (entry == configs.end()) {
    return fail("MAIN_WINDOW_CONFIG_NOT_FOUND", "Failed to find main window configuration",
                json{{"label", kMainWindowLabel}});
  }
  auto built = app.build_window(*entry);
  if (!built) {
    return fail("MAIN_WINDOW_CREATE_FAILED", "Failed to create main window", json{{"reason", built.error()}});
  }
  fit_main_window_size(**built);
  return *built;
}

void show_main_window(lib::AppHandle& app) {
  if (auto* window = app.get_window(kMainWindowLabel)) {
    if (auto minimized = window->is_minimized(); minimized && *minimized) (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  // exchange returns the old flag: of several calls before the task has run, one posts it and the
  // others return here.
  if (app.state().mainWindowCreating.exchange(true)) return;
  app.post_main(0, [&app] { recreate_main_window_task(app); });
}

void show_hidden_main_window(lib::AppHandle& app) {
  auto* window = app.get_window(kMainWindowLabel);
  if (!window) return;
  // A failed query counts as not hidden, so the window is then left as it is.
  if (auto hidden = window->is_hidden(); !hidden || !*hidden) return;
  auto shown = window->show();
  if (shown) {
    log::info(kLog, "[window] No tray icon is left to reopen the hidden main window: it is shown");
    return;
  }
  auto minimized = window->minimize();
  log::warn(kLog, "[window] No tray icon is left to reopen the hidden main window and it cannot be shown ({}): {}",
            shown.error(), minimized ? "it is minimized" : "it cannot be minimized either: " + minimized.error());
}

void recreate_main_window_task(lib::AppHandle& app) {
  if (auto created = create_main_window(app); !created) {
    log::warn(kLog, "[window] Failed to recreate main window: {}", created.error().fmt_debug());
  }
  // Cleared after a failure as well; left set, it would keep show_main_window from ever posting
  // another re-creation.
  app.state().mainWindowCreating.store(false);
}

void schedule_main_window_fit(lib::AppHandle& app) {
  const std::uint64_t generation = app.state().mainWindowFitGeneration.fetch_add(1) + 1;
  app.post_main(kFitDebounceMs, [&app, generation] { debounced_fit_task(app, generation); });
}

void debounced_fit_task(lib::AppHandle& app, std::uint64_t generation) {
  // Three requests within 350 ms may get the numbers 5, 6 and 7; the tasks for 5 and 6 return here
  // and 7 does the fit.
  if (app.state().mainWindowFitGeneration.load() != generation) return;
  if (auto* window = app.get_window(kMainWindowLabel)) fit_main_window_size(*window);
}

}  // namespace wexo::window
