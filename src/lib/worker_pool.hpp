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
#include <string_view>

#include "lib/error.hpp"

namespace wexo::lib {

inline constexpr std::string_view kTaskSpawnFailedCode = "TASK_SPAWN_FAILED";
inline constexpr std::string_view kTaskSpawnFailedMessage = "Failed to start a background task";

// TASK_SPAWN_FAILED {task, reason}: the system would not give the task a thread.
AppError task_spawn_error(std::string_view task, std::string_view reason);

class WorkerPool {
 public:
  // Starts a detached thread that runs body; throws (std::system_error) when the system refuses one.
  using ThreadStarter = std::function<void(std::function<void()> body)>;
  static void start_detached_thread(std::function<void()> body);

  explicit WorkerPool(std::chrono::milliseconds idle_limit = std::chrono::seconds(30),
                      ThreadStarter start_thread = start_detached_thread)
      : idle_limit_(idle_limit), start_thread_(std::move(start_thread)) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // TASK_SPAWN_FAILED when no idle thread is free and no new one can be started; the task is dropped.
  Status spawn(std::string name, std::function<void()> task);
  // Threads started so far.
  std::size_t threads_started() const;

 private:
  struct Task {
    std::string name;
    std::function<void()> run;
  };
  void worker(Task first);

  const std::chrono::milliseconds idle_limit_;
  const ThreadStarter start_thread_;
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
