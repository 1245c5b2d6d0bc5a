/*
 * Watches the file's folder from construction on, so a read that happens before wait_read() is
 * queued and still found. wait_read() polls until its deadline and picks out events that carry the
 * file's name.
 */
#include "support/file_watch.hpp"

#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace wexo::testing {

FileReadWatch::FileReadWatch(const std::filesystem::path& file) : name_(file.filename().string()) {
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0 || ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CLOSE_NOWRITE) < 0) {
    throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
  }
}

FileReadWatch::~FileReadWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReadWatch::wait_read(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline check, which ends the loop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) return true;
      // Records vary in length: a fixed header, then len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace wexo::testing

