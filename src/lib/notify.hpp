// A single-waiter notification that keeps one pending signal: a signal given while nobody waits ends the
// next wait at once; several such signals count as one.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace wexo::lib {

class Notify {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
      if (waker_) waker_->request_stop();
    }
    cv_.notify_all();
  }

  // While set, a signal (one pending now included) also requests a stop of `waker`, so a wait that only
  // takes a stop token ends on it; the signal stays pending for take(). Null: no longer.
  void wake_on_notify(std::stop_source* waker) {
    std::lock_guard lock(mutex_);
    waker_ = waker;
    if (waker_ && pending_) waker_->request_stop();
  }

  // Consumes a pending signal without waiting.
  bool take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, false);
  }

  // Waits until signalled or stop is requested; true when a signal was consumed.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [&] { return pending_; });
    return std::exchange(pending_, false);
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
  std::stop_source* waker_ = nullptr;
};

}  // namespace wexo::lib
