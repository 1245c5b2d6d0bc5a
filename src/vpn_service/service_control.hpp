// The privileged service as the OS service manager sees it, under the configured service name.
#pragma once

#include "platform/service_manager.hpp"

namespace wexo::vpn_service {

platform::ServiceState query_service_state(platform::ServiceManager& manager);
// Whether the start request was accepted; callers only poll the health route afterwards.
bool start_service(platform::ServiceManager& manager);

}  // namespace wexo::vpn_service
