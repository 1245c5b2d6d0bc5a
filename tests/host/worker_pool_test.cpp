/*
 * Checks that the pool gives each task a thread at once, reuses idle threads, and reports a failed
 * thread start as an error value. Tasks signal through promises, latches and semaphores, and the
 * waits on them mostly have a time limit so that a stalled pool fails the test. The pool's
 * destructor waits for running tasks, so whatever blocks a task has to be released before the pool
 * goes out of scope.
 */
#include <future>
#include <latch>
#include <semaphore>
#include <system_error>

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
  // EXPECT and not ASSERT: returning here would skip the release below, and the pool's destructor
  // would wait for the blocked task forever.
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
  // One reuse in twenty rounds is enough. An exact number would depend on how quickly a thread
  // gets back to waiting.
  EXPECT_LT(pool.threads_started(), 20u);
}

TEST(WorkerPool, ManyConcurrentTasksAllRunAtOnce) {
  WorkerPool pool;
  constexpr int kTasks = 32;
  // With even one thread fewer than 32, no task would get past the latch.
  std::latch all_running(kTasks);
  std::binary_semaphore finished(0);
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn("wide", [&] {
      all_running.count_down();
      all_running.wait();  // completes only when every task runs at the same time
    });
  }
  // One more task on top of the 32. It turns the latch, which has no timed wait, into a semaphore
  // the test can wait on with a limit.
  pool.spawn("done", [&] {
    all_running.wait();
    finished.release();
  });
  EXPECT_TRUE(finished.try_acquire_for(10s));
}

TEST(WorkerPool, IdleThreadsEndAndTheDestructorWaitsForRunningTasks) {
  std::atomic<bool> finished{false};
  {
    // The idle limit of 10 ms is shorter than the 50 ms task, so a busy thread must not be taken
    // for an idle one. Leaving the scope runs the destructor while the task may still be sleeping.
    WorkerPool pool(10ms);
    pool.spawn("slow", [&] {
      std::this_thread::sleep_for(50ms);
      finished = true;
    });
  }
  EXPECT_TRUE(finished.load());
}

TEST(WorkerPool, ATaskThatGetsNoThreadIsAnErrorValue) {
  // The system refuses the first thread, then gives threads again.
  std::atomic<int> refusals{1};
  auto starter = [&](std::function<void()> body) {
    // fetch_sub returns the value before the subtraction: 1 on the first call, which throws, then
    // 0 or less, which starts a real thread.
    if (refusals.fetch_sub(1) > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    WorkerPool::start_detached_thread(std::move(body));
  };
  std::atomic<bool> refused_ran{false};
  {
    WorkerPool pool(std::chrono::seconds(30), starter);
    auto refused = pool.spawn("ipc", [&] { refused_ran = true; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "TASK_SPAWN_FAILED");
    EXPECT_EQ(refused.error().message, "Failed to start a background task");
    EXPECT_EQ(refused.error().details->at("task"), "ipc");
    // The system's text differs between platforms, so it is taken from the same error code.
    EXPECT_EQ(refused.error().details->at("reason"),
              std::make_error_code(std::errc::resource_unavailable_try_again).message());
    // A refused start is not counted.
    EXPECT_EQ(pool.threads_started(), 0u);

    std::promise<void> next_ran;
    ASSERT_TRUE(pool.spawn("next", [&] { next_ran.set_value(); }));
    EXPECT_EQ(next_ran.get_future().wait_for(5s), std::future_status::ready);
  }  // the destructor waits for the one live thread only, not for the refused one
  // The refused task is dropped, not kept for the thread that started later.
  EXPECT_FALSE(refused_ran.load());
}

}  // namespace
}  // namespace wexo::lib
