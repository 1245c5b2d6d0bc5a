#include "window/page_reload.hpp"

#include <algorithm>

namespace wexo::window {

std::uint64_t PageReloadBackoff::page_lost(std::uint64_t now_ms) {
  // Calm is counted from the reload, not from the loss: a long wait must not itself count as a calm page.
  if (reloaded_at_ && now_ms >= *reloaded_at_ && now_ms - *reloaded_at_ >= kCalmMs) streak_ = 0;
  const std::uint64_t delay = streak_ == 0 ? 0 : std::min(kFirstDelayMs << std::min(streak_ - 1, 6u), kMaxDelayMs);
  streak_ = std::min(streak_ + 1, 8u);
  reloaded_at_ = now_ms + delay;
  return delay;
}

}  // namespace wexo::window
