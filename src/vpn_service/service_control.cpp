/*
 * Forwards state queries and start requests to the given service manager, looking up the service
 * name each time.
 */
#include "vpn_service/service_control.hpp"

#include "vpn_service/service_settings.hpp"

namespace wexo::vpn_service {

platform::ServiceState query_service_state(platform::ServiceManager& manager) { return manager.query_state(service_name()); }

bool start_service(platform::ServiceManager& manager) { return manager.start(service_name()); }

}  // namespace wexo::vpn_service
