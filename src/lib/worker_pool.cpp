/*
 * Runs each task on a worker that afterwards waits for another one until the idle limit passes. A
 * spawn either queues the task for a waiting worker or starts a thread with it; one mutex guards
 * the queue and the counters behind that choice. The default starter detaches its threads, so the
 * destructor cannot join them and waits for the live count to reach zero.
 */
#include "lib/worker_pool.hpp"

#include <exception>
#include <thread>

#include <pthread.h>

namespace wexo::lib {
namespace {

void run_named(const std::string& name, const std::function<void()>& task) {
  // Linux refuses a thread name longer than 15 bytes plus the terminating zero instead of
  // shortening it.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  task();
}

}  // namespace

AppError task_spawn_error(std::string_view task, std::string_view reason) {
  return AppError::make(std::string(kTaskSpawnFailedCode), std::string(kTaskSpawnFailedMessage),
                        json{{"reason", reason}, {"task", task}});
}

void WorkerPool::start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [&] { return live_ == 0; });
}

Status WorkerPool::spawn(std::string name, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Hand it to an idle thread only when there are more idle threads than tasks already waiting for one.
    if (idle_ > queue_.size()) {
      // A woken worker still counts as idle until it holds the lock again: with one idle and one
      // queued, 1 > 1 fails and the next task gets its own thread.
      queue_.push_back({std::move(name), std::move(task)});
      wake_.notify_one();
      return {};
    }
    ++started_;
    ++live_;
  }
  // Copied before name is moved away, because the failure path still reports it.
  const std::string task_name = name;
  try {
    start_thread_([this, first = Task{std::move(name), std::move(task)}]() mutable { worker(std::move(first)); });
  } catch (const std::exception& e) {
    // No thread: take back the count, or the destructor would wait for a worker that never ran.
    std::lock_guard lock(mutex_);
    --started_;
    --live_;
    ended_.notify_all();
    return std::unexpected(task_spawn_error(task_name, e.what()));
  }
  return {};
}

std::size_t WorkerPool::threads_started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

void WorkerPool::worker(Task first) {
  run_named(first.name, first.run);
  first = {};
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_limit_, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    // Tests the queue and not stopping_, so tasks already queued still run while the pool is being
    // destroyed.
    if (!woken || queue_.empty()) break;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_named(task.name, task.run);
    // Destroys the task's captures before locking, so a destructor among them may itself call
    // spawn without a deadlock.
    task = {};
    lock.lock();
  }
  --live_;
  // Signalled with the lock held, so the destructor cannot go on to destroy ended_ during this
  // call.
  ended_.notify_all();
}

}  // namespace wexo::lib
