#include <future>
#include <latch>
#include <semaphore>

#include <gtest/gtest.h>

#include "lib/worker_pool.hpp"

namespace wexo::lib {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, ATaskNeverWaitsBehindABlockedOne) {
  WorkerPool pool;
  std::binary_semaphore release(0);
  std::promise<void> second_ran;
  pool.spawn("blocked", [&] { release.acquire(); });
  pool.spawn("second", [&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(5s), std::future_status::ready);
  release.release();
}

TEST(WorkerPool, AnIdleThreadTakesTheNextTask) {
  WorkerPool pool;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    pool.spawn("one", [&] { done.set_value(); });
    done.get_future().wait();
    std::this_thread::sleep_for(2ms);  // let the thread go back to waiting
  }
  EXPECT_LT(pool.threads_started(), 20u);
}

TEST(WorkerPool, ManyConcurrentTasksAllRunAtOnce) {
  WorkerPool pool;
  constexpr int kTasks = 32;
  std::latch all_running(kTasks);
  std::binary_semaphore finished(0);
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn("wide", [&] {
      all_running.count_down();
      all_running.wait();  // completes only when every task runs at the same time
    });
  }
  pool.spawn("done", [&] {
    all_running.wait();
    finished.release();
  });
  EXPECT_TRUE(finished.try_acquire_for(10s));
}

TEST(WorkerPool, IdleThreadsEndAndTheDestructorWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  {
    WorkerPool pool(10ms);
    pool.spawn("slow", [&] {
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace wexo::lib
