// Background tasks, each on a thread of its own for as long as it runs: an idle thread takes the next task,
// and a new thread starts whenever none is idle, so a task never waits behind another (tasks block on I/O
// and on the operation locks). Threads idle for a while end. Destroying the pool waits for running tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace wexo::lib {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(30)) : idle_limit_(idle_limit) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::string name, std::function<void()> task);
  // Threads started so far.
  std::size_t threads_started() const;

 private:
  struct Task {
    std::string name;
    std::function<void()> run;
  };
  void worker(Task first);

  const std::chrono::milliseconds idle_limit_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  std::size_t started_ = 0;
  bool stopping_ = false;
};

}  // namespace wexo::lib
