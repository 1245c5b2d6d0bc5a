// Keeps a wanted connection up: checks the core every two seconds and, when it stops answering, tries a
// stop and a fresh start up to five times with growing pauses before giving up with "error".
#pragma once

#include <cstdint>
#include <stop_token>

#include "lib/app_handle.hpp"

namespace wexo::commands::vpn {

inline constexpr std::uint64_t kWatchdogIntervalMs = 2000;
inline constexpr int kMaxRecoveryAttempts = 5;
inline constexpr std::uint64_t kRecoveryBaseDelayMs = 2000;  // before attempt n: base * 2^n

// One cycle: the pause, then the check and, when the core does not answer, a whole recovery. False once
// stop was requested during the pause.
bool watchdog_cycle(lib::AppHandle& app, std::stop_token stop);

// The watchdog's loop of cycles; returns once stop is requested.
void run_watchdog(lib::AppHandle& app, std::stop_token stop);

// Spawns run_watchdog on its own thread, ended by BridgeState::shutdown. Called once by the setup step.
Status spawn_watchdog(lib::AppHandle& app);

}  // namespace wexo::commands::vpn
