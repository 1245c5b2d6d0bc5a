// A gate a fake peer's reply waits at until the test opens it, so the test decides when, and in which
// order, answers arrive. A reply passes at most once; an unopened hold lets it through after kLimit so a
// failing test ends instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wexo::testing {

class Hold {
 public:
  static constexpr std::chrono::seconds kLimit{20};

  // The peer's side: notes that a request waits here, then waits until the hold is opened.
  void pass();
  // The test's side: waits until a request waits here; false when none came within kLimit.
  bool wait_arrived();
  void open();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
};

}  // namespace wexo::testing
