/*
 * Both calls ask for the service name afresh and pass the manager's answer on unchanged, failures
 * included.
 */
#include "platform/windows/service_control.hpp"

#include "platform/windows/service_settings.hpp"

namespace wexo::platform::windows {

ServiceState query_service_state(ServiceManager& manager) { return manager.query_state(service_name()); }

bool start_service(ServiceManager& manager) { return manager.start(service_name()); }

}  // namespace wexo::platform::windows
