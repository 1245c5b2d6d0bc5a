// The OS service manager, as far as the program needs it: ask for a service's state and ask it to start.
// systemd on Linux; tests use a scriptable fake.
#pragma once

#include <string_view>

namespace wexo::platform {

enum class ServiceState { running, stopped, missing, unknown };

// "running", "stopped", "missing", "unknown".
std::string_view to_text(ServiceState state);

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Never fails: a failure to ask is "unknown"; a service that is not installed is "missing".
  virtual ServiceState query_state(std::string_view service_name) = 0;
  // Asks for a start without waiting for it; true when the request was accepted.
  virtual bool start(std::string_view service_name) = 0;
};

// The machine's own service manager.
ServiceManager& system_service_manager();

}  // namespace wexo::platform
