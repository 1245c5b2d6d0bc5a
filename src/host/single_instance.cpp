#include "host/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "lib/app_identity.hpp"
#include "lib/logging.hpp"
#include "platform/paths.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib::host";
constexpr char kShowRequest[] = "show\n";
constexpr char kAck = '1';

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto text = path.string();
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

}  // namespace

std::filesystem::path instance_dir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return runtime;
  if (auto data = platform::app_data_dir(lib::kAppIdentifier)) return *data;
  return {};
}

SingleInstance::SingleInstance(const std::filesystem::path& dir) {
  if (dir.empty()) {
    log::warn(kLog, "[app] No folder for the single-instance lock; running without it");
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string base = std::string(lib::kAppIdentifier);
  socket_path_ = dir / (base + ".sock");
  const auto lock_path = dir / (base + ".lock");

  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    log::warn(kLog, "[app] Cannot open {}: {}; running without the single-instance lock", lock_path.string(),
              std::strerror(errno));
    return;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    role_ = errno == EWOULDBLOCK ? Role::Secondary : Role::Unavailable;
    ::close(lock_fd_);
    lock_fd_ = -1;
    return;
  }
  // The lock is ours, so a socket file left over is stale.
  const auto addr = socket_address(socket_path_);
  if (!addr) {
    log::warn(kLog, "[app] Socket path too long: {}", socket_path_.string());
    role_ = Role::Primary;
    return;
  }
  ::unlink(socket_path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const mode_t old_mask = ::umask(0077);
  const bool bound = listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
                     ::listen(listen_fd_, 8) == 0;
  ::umask(old_mask);
  if (!bound) {
    log::warn(kLog, "[app] Cannot listen on {}: {}", socket_path_.string(), std::strerror(errno));
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
  }
  role_ = Role::Primary;
}

SingleInstance::~SingleInstance() {
  if (source_) g_source_remove(source_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::notify_primary() {
  const auto addr = socket_address(socket_path_);
  if (!addr) return false;
  // The running instance binds right after taking the lock; give a starting one a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      // The connection itself is the request; the text is for whoever reads along.
      (void)::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL);
      pollfd p{fd, POLLIN, 0};
      char c = 0;
      const bool acked = ::poll(&p, 1, 2000) == 1 && ::read(fd, &c, 1) == 1 && c == kAck;
      ::close(fd);
      return acked;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void SingleInstance::watch(std::function<void()> on_second_instance) {
  if (listen_fd_ < 0) return;
  on_second_ = std::move(on_second_instance);
  source_ = g_unix_fd_add(listen_fd_, G_IO_IN,
                          reinterpret_cast<GUnixFDSourceFunc>(+[](int fd, GIOCondition c, gpointer self) -> gboolean {
                            return on_ready(fd, c, self);
                          }),
                          this);
}

int SingleInstance::on_ready(int fd, unsigned, void* self) {
  auto& instance = *static_cast<SingleInstance*>(self);
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) break;
    // Only this user can reach the socket (0600 in a private folder); the request carries nothing we use.
    char buffer[64];
    (void)::read(client, buffer, sizeof buffer);
    (void)::send(client, &kAck, 1, MSG_NOSIGNAL);
    ::close(client);
    log::info(kLog, "[app] A second start asked to show the window");
    if (instance.on_second_) instance.on_second_();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace wexo::host
