// The core runtime as the VPN flows see it, whatever runs it on this platform: here the privileged service.
#pragma once

#include "platform/windows/runtime_status.hpp"

namespace wexo::platform {

inline Result<state::VpnStatus> runtime_status() { return windows::probe_runtime_status(); }

inline Status stop_runtime(ServiceManager& manager, lib::Clock& clock) { return windows::stop_runtime(manager, clock); }

}  // namespace wexo::platform
