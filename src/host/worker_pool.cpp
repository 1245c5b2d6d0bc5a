#include "host/worker_pool.hpp"

#include <thread>

#include <pthread.h>

namespace wexo::host {
namespace {

void run_named(const std::string& name, const std::function<void()>& task) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  task();
}

}  // namespace

void WorkerPool::spawn(std::string name, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Hand it to an idle thread only when there are more idle threads than tasks already waiting for one.
    if (idle_ > queue_.size()) {
      queue_.push_back({std::move(name), std::move(task)});
      wake_.notify_one();
      return;
    }
  }
  std::thread(&WorkerPool::worker, this, Task{std::move(name), std::move(task)}).detach();
}

void WorkerPool::worker(Task first) {
  run_named(first.name, first.run);
  first = {};
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, idle_limit_, [&] { return !queue_.empty(); });
    --idle_;
    if (!woken) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_named(task.name, task.run);
    task = {};
    lock.lock();
  }
}

}  // namespace wexo::host
