// The background task that keeps the cached account fresh: once at start-up, then at the interval the user
// chose in autoRefresh, re-reading that interval whenever the settings change.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/notify.hpp"
#include "state/user_settings.hpp"

namespace wexo::commands::account {

inline constexpr std::uint64_t kUnreadableSettingsIntervalMs = 3'600'000;

// The wait between refreshes; nullopt for "off" (wait for a settings change only).
std::optional<std::uint64_t> refresh_interval_ms(state::AutoRefreshInterval interval);

enum class Wake { timer, signal, stop };
// Waits for whichever comes first: ms on the clock, a signal (consumed), or stop. When the timer and a
// signal are both ready, either may be taken.
Wake wait_timer_or_signal(lib::Clock& clock, lib::Notify& signal, std::uint64_t ms, std::stop_token stop);

// Runs until stop is requested; every failure is logged and the loop goes on.
void account_refresh_loop(lib::AppHandle& app, std::stop_token stop);

// Starts the loop on a task of its own, stopped by BridgeState::shutdown.
Status spawn_account_refresh(lib::AppHandle& app);

}  // namespace wexo::commands::account
