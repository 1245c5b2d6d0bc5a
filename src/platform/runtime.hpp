// The core runtime as the VPN flows see it, whatever runs it on this platform: here the privileged service.
#pragma once

#include "vpn_service/runtime_status.hpp"

namespace wexo::platform {

inline Result<state::VpnStatus> runtime_status() { return vpn_service::probe_runtime_status(); }

inline Status stop_runtime(ServiceManager& manager, lib::Clock& clock) { return vpn_service::stop_runtime(manager, clock); }

}  // namespace wexo::platform
