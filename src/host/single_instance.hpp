// One running program per data folder (platform::InstanceLock), and the main-loop side of it: a later start's
// request to show the window is handed to the running program's callback.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/instance_lock.hpp"

namespace wexo::host {

class SingleInstance {
 public:
  using Role = platform::InstanceLock::Role;

  explicit SingleInstance(const std::filesystem::path& data_dir) : lock_(data_dir) {}
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return lock_.role(); }
  const platform::InstanceLock& lock() const { return lock_; }
  // Primary: calls on_second_instance on the main loop for every later start (after the loop exists).
  void watch(std::function<void()> on_second_instance);

 private:
  static int on_ready(int fd, unsigned condition, void* self);

  platform::InstanceLock lock_;
  unsigned source_ = 0;
  std::function<void()> on_second_;
};

// The folder the lock lives in: the application-data folder, or empty when it cannot be resolved.
std::filesystem::path instance_dir();

}  // namespace wexo::host
