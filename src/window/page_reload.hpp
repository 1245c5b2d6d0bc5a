// When to load the page again after its web process ended (a crash, the system's memory limit, a kill). The
// first loss reloads at once; each further loss within a minute of the last reload waits twice as long as the
// one before, from 1 s up to 60 s, so a page that keeps dying does not spin up web processes in a tight loop.
// A page that has lived for a minute since its reload starts afresh.
#pragma once

#include <cstdint>
#include <optional>

namespace wexo::window {

class PageReloadBackoff {
 public:
  static constexpr std::uint64_t kFirstDelayMs = 1000;
  static constexpr std::uint64_t kMaxDelayMs = 60000;
  static constexpr std::uint64_t kCalmMs = 60000;

  // A loss at now_ms (a monotonic clock): the delay before the page is loaded again.
  std::uint64_t page_lost(std::uint64_t now_ms);

 private:
  unsigned streak_ = 0;
  std::optional<std::uint64_t> reloaded_at_;
};

}  // namespace wexo::window
