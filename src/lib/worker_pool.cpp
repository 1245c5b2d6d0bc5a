#include "lib/worker_pool.hpp"

#include <thread>

#include <pthread.h>

namespace wexo::lib {
namespace {

void run_named(const std::string& name, const std::function<void()>& task) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  task();
}

}  // namespace

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [&] { return live_ == 0; });
}

void WorkerPool::spawn(std::string name, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Hand it to an idle thread only when there are more idle threads than tasks already waiting for one.
    if (idle_ > queue_.size()) {
      queue_.push_back({std::move(name), std::move(task)});
      wake_.notify_one();
      return;
    }
    ++started_;
    ++live_;
  }
  std::thread(&WorkerPool::worker, this, Task{std::move(name), std::move(task)}).detach();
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
    if (!woken || queue_.empty()) break;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_named(task.name, task.run);
    task = {};
    lock.lock();
  }
  --live_;
  ended_.notify_all();
}

}  // namespace wexo::lib
