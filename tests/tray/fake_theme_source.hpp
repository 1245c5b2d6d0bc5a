// A colour-scheme source driven by the test: answers from a script, and waits that end when the test says
// so (or on stop).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "taskbar_theme/taskbar_theme.hpp"

namespace wexo::testing {

class FakeThemeSource final : public taskbar_theme::ThemeSource {
 public:
  taskbar_theme::ThemeReading read_dark() override {
    std::lock_guard lock(mutex_);
    ++reads;
    cv_.notify_all();
    if (late_reads > 0) {
      --late_reads;
      return {.late = true};
    }
    return {.dark = answer};
  }

  bool wait_change(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    ++waits;
    cv_.notify_all();
    cv_.wait(lock, stop, [&] { return !outcomes_.empty(); });
    if (outcomes_.empty()) return false;
    const bool changed = outcomes_.front();
    outcomes_.pop_front();
    return changed;
  }

  // The next wait ends: true as a change, false as a failure of the source.
  void push(bool changed, std::optional<bool> new_answer) {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(changed);
    answer = new_answer;
    cv_.notify_all();
  }

  // The next n reads time out, as a desktop does that is slow to answer.
  void answer_late(int n) {
    std::lock_guard lock(mutex_);
    late_reads = n;
  }

  // Blocks until the watcher is waiting for the n-th time.
  void await_waits(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return waits >= n; });
  }

  std::optional<bool> answer;  // what read_dark gives once it is not late
  int late_reads = 0;
  int reads = 0;
  int waits = 0;

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<bool> outcomes_;
};

}  // namespace wexo::testing
