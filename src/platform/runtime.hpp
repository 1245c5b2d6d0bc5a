// The core runtime as the VPN flows see it, whatever runs it on this platform: here the privileged service.
#pragma once

#include "vpn_service/runtime_status.hpp"

namespace wexo::platform {

inline Result<vpn_service::RuntimeReport> runtime_report() { return vpn_service::probe_runtime_report(); }

inline Status stop_runtime(ServiceManager& manager, lib::Clock& clock) { return vpn_service::stop_runtime(manager, clock); }

}  // namespace wexo::platform
