/*
 * Reads the system clock as epoch milliseconds and sleeps in a way that a stop request can cut
 * short.
 */
#include "lib/clock.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wexo::lib {

std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // A negative count would turn into a huge unsigned value.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t SystemClock::now_millis() { return millis_since_epoch(std::chrono::system_clock::now()); }

bool SystemClock::sleep_ms(std::uint64_t ms, std::stop_token stop) {
  const auto delay = std::chrono::milliseconds(ms);
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(delay);
    return true;
  }
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Nobody notifies cv, so only the timeout or the stop request ends the wait. wait_for returns
  // the predicate, which is false either way, so the token itself has to tell the two apart.
  return !cv.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace wexo::lib
