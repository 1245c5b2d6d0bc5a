// One running program per user: a lock file held for the process's life, and a local socket on which a
// later start asks the running one to show its window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace wexo::host {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary, Unavailable };

  // Takes the per-user lock in `dir`; as the primary it listens on the socket.
  explicit SingleInstance(const std::filesystem::path& dir);
  ~SingleInstance();

  Role role() const { return role_; }
  // Secondary: asks the running instance to show its window; true when it acknowledged.
  bool notify_primary();
  // Primary: calls on_second_instance on the main loop for every later start (after the loop exists).
  void watch(std::function<void()> on_second_instance);

 private:
  static int on_ready(int fd, unsigned condition, void* self);

  Role role_ = Role::Unavailable;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path socket_path_;
  std::function<void()> on_second_;
};

// The folder for the lock and socket: XDG_RUNTIME_DIR when set, else the app-data folder.
std::filesystem::path instance_dir();

}  // namespace wexo::host
