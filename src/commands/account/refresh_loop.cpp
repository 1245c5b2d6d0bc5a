/*
 * Refreshes the cached account once, then alternates between reading the refresh interval and
 * waiting for it to run out. Each round reads the stored settings anew, so a changed interval
 * counts from the next wait. Only a wake-up by the timer leads to another refresh; a settings
 * signal merely starts a new round, and with it a full new interval. The stop token ends both
 * kinds of wait.
 */
#include "commands/account/refresh_loop.hpp"

#include <random>

#include "commands/account/refresh.hpp"
#include "commands/settings_commands/settings_commands.hpp"
#include "lib/logging.hpp"
#include "state/bridge_state.hpp"

namespace wexo::commands::account {
namespace {

constexpr std::string_view kLogTarget = "wexo_lib::commands::account";

bool coin_flip() {
  // One generator per thread, seeded on that thread's first call, so concurrent callers share no
  // engine state.
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::bernoulli_distribution(0.5)(gen);
}

// The interval of the stored settings, or the one-hour fallback when they cannot be read.
std::optional<std::uint64_t> current_interval(lib::AppHandle& app) {
  auto settings = settings_commands::load_settings(app);
  if (!settings) {
    log::warn(kLogTarget, "[data] Failed to load the node refresh interval: {}", settings.error().fmt_debug());
    return kUnreadableSettingsIntervalMs;
  }
  return refresh_interval_ms(settings->autoRefresh);
}

void refresh_logged(lib::AppHandle& app, std::string_view what) {
  if (auto done = scheduled_refresh_step(app); !done) {
    log::warn(kLogTarget, "[data] {} account refresh failed: {}", what, done.error().fmt_debug());
  }
}

}  // namespace

std::optional<std::uint64_t> refresh_interval_ms(state::AutoRefreshInterval interval) {
  switch (interval) {
    case state::AutoRefreshInterval::off: return std::nullopt;
    // In milliseconds: 6 hours x 3,600,000 = 21,600,000.
    case state::AutoRefreshInterval::h6: return 21'600'000;
    case state::AutoRefreshInterval::h12: return 43'200'000;
    case state::AutoRefreshInterval::h24: return 86'400'000;
  }
  // Reached only by a value outside the enumerators. Without a default label the compiler can
  // still warn when a new enumerator is not handled above.
  return kUnreadableSettingsIntervalMs;
}

Wake wait_timer_or_signal(lib::Clock& clock, lib::Notify& signal, std::uint64_t ms, std::stop_token stop) {
  // The clock can only be interrupted through a stop token, so the signal cuts the sleep short through one
  // (no watcher thread, which the system might refuse).
  std::stop_source cut_short;
  // If stop was requested already, the constructor runs the callback at once, so the sleep below
  // starts with its token cancelled.
  std::stop_callback relay_stop(stop, [&] { cut_short.request_stop(); });
  signal.wake_on_notify(&cut_short);
  const bool elapsed = clock.sleep_ms(ms, cut_short.get_token());
  // The signal holds a pointer to a local, so it has to be cleared before this function returns.
  signal.wake_on_notify(nullptr);
  if (stop.stop_requested()) return Wake::stop;  // a signal stays pending: not ours to drop
  const bool signalled = signal.take();
  // take() has consumed the signal even when the timer wins. The loop loses nothing by that, as it
  // reads the settings again before its next wait.
  if (elapsed && signalled) return coin_flip() ? Wake::timer : Wake::signal;
  return signalled ? Wake::signal : Wake::timer;
}

void account_refresh_loop(lib::AppHandle& app, std::stop_token stop) {
  auto& changed = app.state().settingsChanged;
  refresh_logged(app, "Initial");
  while (!stop.stop_requested()) {
    const auto interval = current_interval(app);
    // With refreshing off there is no timer to wait for. A settings change leads to a new look at
    // the interval, and a wait that returns false ends the loop.
    if (!interval) {
      if (!changed.wait(stop)) return;
      continue;
    }
    switch (wait_timer_or_signal(app.clock(), changed, *interval, stop)) {
      case Wake::timer: refresh_logged(app, "Scheduled"); break;
      case Wake::signal: break;
      case Wake::stop: return;
    }
  }
}

Status spawn_account_refresh(lib::AppHandle& app) {
  // The task keeps a reference to app, so app must outlive the loop.
  return app.spawn("account-refresh", [&app] { account_refresh_loop(app, app.state().shutdown.get_token()); });
}

}  // namespace wexo::commands::account
