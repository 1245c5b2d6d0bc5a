// A scriptable service manager: states returned in order (the last repeats), a start result, and a log.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service_manager.hpp"

namespace wexo::testing {

// Each override logs its call under mutex_ and answers from the public fields, which a test sets
// directly, without that lock.
class FakeServiceManager final : public platform::ServiceManager {
 public:
  platform::ServiceState query_state(std::string_view name) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("query:" + std::string(name));
    const auto state = states.empty() ? platform::ServiceState::unknown : states.front();
    // The last state is kept: {stopped, running} answers stopped, running, running, while an empty
    // list answers unknown.
    if (states.size() > 1) states.erase(states.begin());
    return state;
  }
  bool start(std::string_view name) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back("start:" + std::string(name));
      // Copied out so that it runs unlocked; a hook that calls calls() or query_state() would
      // otherwise deadlock on mutex_.
      hook = on_start;
    }
    if (hook) hook();
    return start_result;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::vector<platform::ServiceState> states{platform::ServiceState::stopped};
  bool start_result = true;
  std::function<void()> on_start;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace wexo::testing
