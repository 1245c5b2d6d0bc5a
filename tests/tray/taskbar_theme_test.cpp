/*
 * Runs the taskbar theme watcher on its own thread against a scripted theme source and a fake app,
 * and checks what it reads, how long it sleeps and how often it asks for a tray refresh. A test
 * sets the source's answer, starts the watcher, and blocks until the watcher has reached its n-th
 * wait; the expectations come after that point, when the reads before the wait are done. Dark is
 * the starting assumption, so a first answer causes a refresh when it says light.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fake_theme_source.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"
#include "taskbar_theme/taskbar_theme.hpp"

namespace wexo::taskbar_theme {
namespace {

using testing::FakeApp;
using testing::FakeThemeSource;

// The watcher thread uses source, theme, app and stop, so it is declared after them. Its lambda
// takes the token from stop and not the jthread's own, so the stop that the jthread's destructor
// requests would not reach it; TearDown has to request it on stop.
struct ThemeFixture : ::testing::Test {
  FakeThemeSource source;
  TaskbarTheme theme{source};
  FakeApp app;
  std::stop_source stop;
  std::jthread watcher;

  void watch() {
    watcher = std::jthread([this] { theme.watch_taskbar_theme(app, stop.get_token()); });
  }
  void TearDown() override {
    stop.request_stop();
    // A test may have joined the thread itself, and joining it a second time would throw.
    if (watcher.joinable()) watcher.join();
  }
};

using TaskbarWatch = ThemeFixture;

TEST_F(TaskbarWatch, NoAnswerCountsAsDark) {
  EXPECT_TRUE(theme.taskbar_is_dark()) << "before the desktop answered";
  watch();
  source.await_waits(1);
  EXPECT_TRUE(theme.taskbar_is_dark());
  EXPECT_EQ(app.count("tray_refresh"), 0) << "the tray was drawn dark already";
}

TEST_F(TaskbarWatch, FirstLightAnswerRedrawsTheTray) {
  // Set before the thread starts, so that the very first read finds it.
  source.answer = false;
  watch();
  source.await_waits(1);
  EXPECT_FALSE(theme.taskbar_is_dark());
  EXPECT_EQ(app.count("tray_refresh"), 1);
}

TEST_F(TaskbarWatch, EveryChangeRereadsAndRebuilds) {
  watch();
  source.await_waits(1);
  // The first argument says whether the wait ended in a change or failed; the second is what the
  // next read answers.
  source.push(true, false);
  source.await_waits(2);
  EXPECT_FALSE(theme.taskbar_is_dark());
  source.push(true, false);  // another value of the same settings changed: rebuilt all the same
  source.await_waits(3);
  source.push(true, std::nullopt);
  source.await_waits(4);
  EXPECT_TRUE(theme.taskbar_is_dark());
  // Three pushes give three refreshes, although the second brought the same answer; the first
  // read, without an answer, gave none.
  EXPECT_EQ(app.count("tray_refresh"), 3);
}

// A failed wait leads to one sleep of 5000 ms and a second read. Unlike a reported change, this
// read refreshes the tray just when its answer differs from the dark already shown, hence one
// refresh for light and none for dark or no answer.
TEST(TaskbarWatchRetry, AFailedWaitIsRetriedAfterFiveSecondsWithAFreshRead) {
  struct Case {
    const char* name;
    std::optional<bool> answer_at_retry;
    bool dark;
    int refreshes;
  };
  const Case cases[] = {
      {"the desktop now says light", false, false, 1},
      {"the desktop now says dark: the icon is right already", true, true, 0},
      {"still no answer", std::nullopt, true, 0},
  };
  for (const auto& c : cases) {
    FakeThemeSource source;  // no answer at first: no portal yet
    TaskbarTheme theme{source};
    FakeApp app;
    std::stop_source stop;
    std::jthread watcher([&] { theme.watch_taskbar_theme(app, stop.get_token()); });
    source.await_waits(1);
    source.push(false, c.answer_at_retry);
    source.await_waits(2);
    EXPECT_EQ(app.clock_.sleeps(), std::vector<std::uint64_t>{5000}) << c.name;
    EXPECT_EQ(source.reads, 2) << c.name;
    EXPECT_EQ(theme.taskbar_is_dark(), c.dark) << c.name;
    EXPECT_EQ(app.count("tray_refresh"), c.refreshes) << c.name;
    // Must come before the end of the loop body: there the jthread joins, and without the stop the
    // watcher would still be waiting.
    stop.request_stop();
  }
}

// The delay starts at 2000 ms and doubles up to a ceiling: after 32000 comes 60000, not 64000.
// Eight late reads therefore cost eight sleeps and nine reads, the last of which answers.
TEST(TaskbarWatchLate, ALateReadIsAskedAgainWithAGrowingDelayUntilItAnswers) {
  struct Case {
    const char* name;
    int late_reads;
    std::optional<bool> answer;
    std::vector<std::uint64_t> sleeps;
    int refreshes;
  };
  const Case cases[] = {
      {"a slow start, then light", 1, false, {2000}, 1},
      {"a slow start, then dark: the icon is right already", 3, true, {2000, 4000, 8000}, 0},
      {"long silent, asked at most once a minute", 8, false, {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}, 1},
  };
  for (const auto& c : cases) {
    FakeThemeSource source;
    source.answer = c.answer;
    source.answer_late(c.late_reads);
    TaskbarTheme theme{source};
    FakeApp app;
    std::stop_source stop;
    std::jthread watcher([&] { theme.watch_taskbar_theme(app, stop.get_token()); });
    source.await_waits(1);
    EXPECT_EQ(app.clock_.sleeps(), c.sleeps) << c.name;
    EXPECT_EQ(source.reads, c.late_reads + 1) << c.name;
    EXPECT_EQ(theme.taskbar_is_dark(), c.answer.value_or(true)) << c.name;
    EXPECT_EQ(app.count("tray_refresh"), c.refreshes) << c.name;
    stop.request_stop();
  }
}

TEST_F(TaskbarWatch, ALateReadAfterAChangeIsAskedAgainFromTheFirstDelay) {
  source.answer_late(1);
  watch();
  source.await_waits(1);
  // Set while the watcher is waiting and before the push, which wakes it to read again.
  source.answer_late(2);
  source.push(true, false);
  source.await_waits(2);
  EXPECT_FALSE(theme.taskbar_is_dark());
  EXPECT_EQ(app.clock_.sleeps(), (std::vector<std::uint64_t>{2000, 2000, 4000}))
      << "the delay starts afresh once a read has answered";
  // One late read and its answer make two; after the change, two late reads and their answer make
  // three more.
  EXPECT_EQ(source.reads, 5);
  EXPECT_EQ(app.count("tray_refresh"), 2) << "the change, then the answer that differs from the late read's dark";
}

TEST_F(TaskbarWatch, StopEndsTheWatcher) {
  watch();
  source.await_waits(1);
  stop.request_stop();
  watcher.join();
  EXPECT_EQ(source.reads, 1) << "a stop is not a change";
  EXPECT_TRUE(app.clock_.sleeps().empty()) << "a stop is not a failed wait to retry";
  EXPECT_EQ(app.count("tray_refresh"), 0);
}

TEST(TaskbarWatcher, StartsOneThreadWithAShortName) {
  // Linux allows 15 characters in a thread name besides the terminating null, and setting a longer
  // one fails.
  static_assert(kWatcherThreadName.size() <= 15);
  FakeThemeSource source;
  TaskbarTheme theme{source};
  {
    FakeApp app;
    theme.start_taskbar_theme_watcher(app);
    theme.start_taskbar_theme_watcher(app);
    EXPECT_EQ(app.count("spawn:taskbar-theme"), 1);
    source.await_waits(1);
  }  // the app's shutdown stops the watcher
  EXPECT_EQ(source.reads, 1);
}

TEST(TaskbarWatcher, NoThreadIsLoggedOnceAndNeverRetried) {
  testing::LogCapture log("wexo_lib::windows_theme");
  FakeThemeSource source;
  TaskbarTheme theme{source};
  FakeApp app;
  app.fail_spawn = "Resource temporarily unavailable";
  theme.start_taskbar_theme_watcher(app);
  app.fail_spawn.reset();
  theme.start_taskbar_theme_watcher(app);
  // The failed attempt counts as the one start: the second call spawns nothing, although spawning
  // would work by then.
  EXPECT_EQ(app.count("spawn:taskbar-theme"), 1);
  EXPECT_EQ(log.count("[tray] Failed to start taskbar theme watcher: AppError { code: \"TASK_SPAWN_FAILED\""), 1)
      << log.text();
  EXPECT_TRUE(theme.taskbar_is_dark()) << "the tray keeps its icon";
}

}  // namespace
}  // namespace wexo::taskbar_theme
