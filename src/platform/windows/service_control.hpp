// The privileged service as the OS service manager sees it, under the configured service name.
#pragma once

#include "platform/service_manager.hpp"

namespace wexo::platform::windows {

ServiceState query_service_state(ServiceManager& manager);
// Whether the start request was accepted; callers only poll the health route afterwards.
bool start_service(ServiceManager& manager);

}  // namespace wexo::platform::windows
