// Time and waiting behind one interface, so loops and polls can run on a fake clock in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace wexo::lib {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the Unix epoch; 0 when the clock reads a time before it.
  virtual std::uint64_t now_millis() = 0;
  // Waits for ms milliseconds; returns false when stop was requested first.
  virtual bool sleep_ms(std::uint64_t ms, std::stop_token stop = {}) = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now_millis() override;
  bool sleep_ms(std::uint64_t ms, std::stop_token stop = {}) override;
};

Clock& system_clock();

// System clock reading as milliseconds since the epoch, 0 before it.
std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point t);

}  // namespace wexo::lib
