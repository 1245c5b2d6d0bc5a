// The service manager on Linux: systemd, asked through systemctl with an argument vector.
#include <string>
#include <string_view>

#include "platform/process.hpp"
#include "platform/service_manager.hpp"

namespace wexo::platform {
namespace {

std::string unit_name(std::string_view service_name) {
  std::string unit(service_name);
  if (!unit.ends_with(".service")) unit += ".service";
  return unit;
}

std::string_view property(std::string_view out, std::string_view key) {
  while (!out.empty()) {
    const auto nl = out.find('\n');
    const std::string_view line = out.substr(0, nl);
    out = nl == std::string_view::npos ? std::string_view{} : out.substr(nl + 1);
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return {};
}

class SystemdServiceManager final : public ServiceManager {
 public:
  ServiceState query_state(std::string_view service_name) override {
    // "--" keeps a name that begins with "-" from being read as an option.
    auto ran = run_process({"systemctl", "show", "--property=LoadState,ActiveState", "--", unit_name(service_name)});
    if (!ran || ran->exit_code != 0) return ServiceState::unknown;
    const auto load = property(ran->out, "LoadState");
    const auto active = property(ran->out, "ActiveState");
    if (load == "not-found") return ServiceState::missing;
    if (load != "loaded") return ServiceState::unknown;
    // Starting and stopping count as stopped, like start and stop pending on other service managers.
    if (active == "active" || active == "reloading") return ServiceState::running;
    if (active == "inactive" || active == "failed" || active == "activating" || active == "deactivating") {
      return ServiceState::stopped;
    }
    return ServiceState::unknown;
  }

  bool start(std::string_view service_name) override {
    auto ran = run_process({"systemctl", "start", "--no-block", "--no-ask-password", "--", unit_name(service_name)});
    return ran && ran->exit_code == 0;
  }
};

}  // namespace

ServiceManager& system_service_manager() {
  static SystemdServiceManager manager;
  return manager;
}

}  // namespace wexo::platform
