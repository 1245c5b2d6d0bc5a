// A clock whose time moves only when the code under test sleeps (or the test advances it).
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "lib/clock.hpp"

namespace wexo::testing {

class FakeClock final : public lib::Clock {
 public:
  explicit FakeClock(std::uint64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}

  std::uint64_t now_millis() override { return now_.load(); }
  bool sleep_ms(std::uint64_t ms, std::stop_token stop = {}) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
    }
    if (stop.stop_requested()) return false;
    now_ += ms;
    return true;
  }

  void advance(std::uint64_t ms) { now_ += ms; }
  std::vector<std::uint64_t> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<std::uint64_t> now_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> sleeps_;
};

}  // namespace wexo::testing
