// One running program per data folder: a lock file inside the folder, held for the process's life, and a
// private local socket beside it on which a later start asks the running one to show its window. Both live in
// the folder itself, so every start that reaches the same folder meets there, whatever path or environment
// led it there.
#pragma once

#include <filesystem>
#include <string>

namespace wexo::platform {

class InstanceLock {
 public:
  enum class Role {
    primary,      // holds the lock; listens when listen_fd() is not -1
    secondary,    // another process holds the lock
    unavailable,  // the lock could not be taken (no folder, a file system without locks, ...)
  };

  // Creates the folder (0700) when missing and tries the lock without waiting.
  explicit InstanceLock(const std::filesystem::path& data_dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Role role() const { return role_; }
  // Why the lock is unavailable, or why a primary does not listen; empty otherwise.
  const std::string& problem() const { return problem_; }

  // Secondary: asks the running instance to show its window; true when it acknowledged. Waits up to about two
  // seconds for a primary that is still starting to listen.
  bool notify_primary() const;

  // Primary: the listening socket (non-blocking), or -1.
  int listen_fd() const { return listen_fd_; }
  // Primary: takes one pending connection. A process of this user gets an answer and is a request to show
  // the window; a caller of another user is closed unanswered.
  enum class Request { none, show, refused };
  Request accept_request() const;

 private:
  Role role_ = Role::unavailable;
  std::string problem_;
  int dir_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

}  // namespace wexo::platform
