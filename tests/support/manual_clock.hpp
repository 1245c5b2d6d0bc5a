// A clock whose sleeps block until the test moves time past their end (or their stop token fires), for
// long-lived loops that must be observed between wake-ups.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

#include "lib/clock.hpp"

namespace wexo::testing {

class ManualClock final : public lib::Clock {
 public:
  explicit ManualClock(std::uint64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}

  std::uint64_t now_millis() override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool sleep_ms(std::uint64_t ms, std::stop_token stop = {}) override {
    std::unique_lock lock(mutex_);
    const auto until = now_ + ms;
    sleeps_.push_back(ms);
    ++sleeping_;
    cv_.notify_all();
    const bool elapsed = cv_.wait(lock, stop, [&] { return now_ >= until; });
    --sleeping_;
    cv_.notify_all();
    return elapsed;
  }

  // Moves time forward and wakes the sleepers whose end has come.
  void advance(std::uint64_t ms) {
    {
      std::lock_guard lock(mutex_);
      now_ += ms;
    }
    cv_.notify_all();
  }

  // Waits (real time, bounded) until n sleeps have started in total and one is in progress.
  bool wait_for_sleep(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return sleeps_.size() >= n && sleeping_ > 0; });
  }

  std::vector<std::uint64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::uint64_t now_;
  std::vector<std::uint64_t> sleeps_;
  int sleeping_ = 0;
};

}  // namespace wexo::testing
