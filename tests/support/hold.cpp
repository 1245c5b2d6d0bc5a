/*
 * Both flags are set under mutex_ and never cleared, so either side may come first and later waits
 * return at once.
 */
#include "support/hold.hpp"

namespace wexo::testing {

void Hold::pass() {
  std::unique_lock lock(mutex_);
  arrived_ = true;
  cv_.notify_all();
  cv_.wait_for(lock, kLimit, [&] { return open_; });
}

bool Hold::wait_arrived() {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, kLimit, [&] { return arrived_; });
}

void Hold::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

}  // namespace wexo::testing
