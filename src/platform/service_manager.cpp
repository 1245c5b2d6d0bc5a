/*
 * Gives each service state a fixed lower-case word; a value outside the enum also reads "unknown".
 */
#include "platform/service_manager.hpp"

namespace wexo::platform {

std::string_view to_text(ServiceState state) {
  switch (state) {
    case ServiceState::running: return "running";
    case ServiceState::stopped: return "stopped";
    case ServiceState::missing: return "missing";
    case ServiceState::unknown: break;
  }
  return "unknown";
}

}  // namespace wexo::platform
