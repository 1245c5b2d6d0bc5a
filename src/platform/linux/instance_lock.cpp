#include "platform/instance_lock.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "store/atomic_file.hpp"

namespace wexo::platform {
namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
constexpr char kShowRequest[] = "show\n";
constexpr char kAck = '1';

// The socket is reached through the folder's descriptor: the folder's own path may be longer than a socket
// address allows, and this names the very folder that was locked.
std::optional<sockaddr_un> socket_address(int dir_fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + kSocketName;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// A socket file of this user: anything else in its place is not ours to talk to.
bool own_socket_file(int dir_fd) {
  struct stat st{};
  return ::fstatat(dir_fd, kSocketName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_uid == ::geteuid();
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) {
    problem_ = "no application-data folder";
    return;
  }
  if (auto made = store::create_dirs(data_dir, 0700); !made) {
    problem_ = data_dir.string() + ": " + made.error();
    return;
  }
  dir_fd_ = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    problem_ = data_dir.string() + ": " + store::errno_text(errno);
    return;
  }
  lock_fd_ = ::openat(dir_fd_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    problem_ = (data_dir / kLockName).string() + ": " + store::errno_text(errno);
    return;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (err == EWOULDBLOCK) {
      role_ = Role::secondary;
    } else {
      problem_ = (data_dir / kLockName).string() + ": " + store::errno_text(err);
    }
    return;
  }
  role_ = Role::primary;

  // The lock is ours, so a socket file left over is stale.
  const auto addr = socket_address(dir_fd_);
  ::unlinkat(dir_fd_, kSocketName, 0);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Nothing else runs yet, so the process-wide mask may change for the bind: the socket never exists with
  // wider rights.
  const mode_t old_mask = ::umask(0077);
  const bool bound = addr && listen_fd_ >= 0 &&
                     ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
                     ::fchmodat(dir_fd_, kSocketName, 0600, 0) == 0 && ::listen(listen_fd_, 8) == 0;
  const int err = errno;
  ::umask(old_mask);
  if (!bound) {
    problem_ = (data_dir / kSocketName).string() + ": " + store::errno_text(err);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
  }
}

InstanceLock::~InstanceLock() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlinkat(dir_fd_, kSocketName, 0);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool InstanceLock::notify_primary() const {
  if (role_ != Role::secondary) return false;
  const auto addr = socket_address(dir_fd_);
  if (!addr) return false;
  // The running instance binds right after taking the lock; give a starting one a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!own_socket_file(dir_fd_)) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || !peer_is_this_user(fd)) {
      ::close(fd);
      continue;
    }
    // The connection itself is the request; the text is for whoever reads along.
    (void)::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char c = 0;
    const bool acked = ::poll(&p, 1, 2000) == 1 && ::read(fd, &c, 1) == 1 && c == kAck;
    ::close(fd);
    return acked;
  }
  return false;
}

InstanceLock::Request InstanceLock::accept_request() const {
  if (listen_fd_ < 0) return Request::none;
  const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return Request::none;
  if (!peer_is_this_user(client)) {
    ::close(client);
    return Request::refused;
  }
  // The request carries nothing that is used.
  char buffer[64];
  (void)::read(client, buffer, sizeof buffer);
  (void)::send(client, &kAck, 1, MSG_NOSIGNAL);
  ::close(client);
  return Request::show;
}

}  // namespace wexo::platform
