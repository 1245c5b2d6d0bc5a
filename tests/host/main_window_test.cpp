/*
 * Drives the main window's life against a FakeApp: showing it, recreating it when it is gone,
 * bringing it back from the tray and fitting its size after a delay. Work meant for the main
 * thread is only queued by the fake and runs when a test calls run_main, so a test can look at the
 * state between request and execution. Two values in the app state tie the steps together:
 * mainWindowCreating keeps a second recreation from starting, and mainWindowFitGeneration tells
 * the newest scheduled fit from older ones.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "window/main_window.hpp"

namespace wexo::window {
namespace {

using testing::FakeApp;

class MainWindowTest : public ::testing::Test {
 protected:
  FakeApp app;
};

TEST_F(MainWindowTest, ShowRestoresAMinimizedWindowThenShowsAndFocusesIt) {
  auto& window = app.add_window("main");
  window.minimized = true;
  show_main_window(app);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"is_minimized", "unminimize", "show", "set_focus"}));

  // The fake's call list keeps growing, so it is emptied before the second show.
  window.calls.clear();
  window.minimized = false;
  show_main_window(app);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"is_minimized", "show", "set_focus"}));
}

TEST_F(MainWindowTest, ShowDropsFailuresAndGoesOn) {
  auto& window = app.add_window("main");
  // With the minimized state unknown, unminimize is skipped, yet show and set_focus are still
  // tried. The window exists, so its failures must not lead to a second one being built.
  window.fail_is_minimized = "unknown";
  window.fail_steps = true;
  show_main_window(app);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"is_minimized", "show", "set_focus"}));
  EXPECT_EQ(app.count("build_window:main"), 0);
}

TEST_F(MainWindowTest, OtherWindowsAreNotTheMainWindow) {
  auto& other = app.add_window("settings");
  show_main_window(app);
  EXPECT_TRUE(other.calls.empty());
  // Showing only queued the recreation; the build happens here.
  app.run_main();
  EXPECT_EQ(app.count("build_window:main"), 1);
}

TEST_F(MainWindowTest, TwoShowsWhileMissingStartOneRecreationWhichFitsAndDoesNotShow) {
  show_main_window(app);
  show_main_window(app);
  // Set by the first show and held until the queued task has run. The second show sees it and
  // queues nothing, so run_main finds one task.
  EXPECT_TRUE(app.state().mainWindowCreating.load());
  EXPECT_EQ(app.run_main(), 1);
  EXPECT_EQ(app.count("build_window:main"), 1);
  EXPECT_FALSE(app.state().mainWindowCreating.load());

  auto* created = app.window("main");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->calls, (std::vector<std::string>{"current_monitor", "inner_size"}));  // fitted, not shown
}

TEST_F(MainWindowTest, AFailedRecreationIsLoggedAndTheNextShowTriesAgain) {
  app.fail_build = "display closed";
  show_main_window(app);
  app.run_main();
  // The flag must be cleared after a failure as well; left set, it would block every later
  // recreation.
  EXPECT_FALSE(app.state().mainWindowCreating.load());
  EXPECT_EQ(app.window("main"), nullptr);

  app.fail_build.reset();
  show_main_window(app);
  app.run_main();
  // The fake counts the failed attempt too, so two means one failure and one success.
  EXPECT_EQ(app.count("build_window:main"), 2);
  EXPECT_NE(app.window("main"), nullptr);
}

TEST_F(MainWindowTest, CreateReportsAMissingEntryAndABuildFailure) {
  // Labels must match exactly: neither a longer name nor another case will do, and no other entry
  // is built in its place.
  app.window_configs_ = {lib::WindowConfig{.label = "mainx"}, lib::WindowConfig{.label = "Main"}};
  auto missing = create_main_window(app);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::make("MAIN_WINDOW_CONFIG_NOT_FOUND",
                                            "Failed to find main window configuration", json{{"label", "main"}}));
  EXPECT_EQ(app.count("build_window:mainx") + app.count("build_window:Main"), 0);

  app.window_configs_ = {lib::WindowConfig{.label = "main"}};
  app.fail_build = "no display";
  auto failed = create_main_window(app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), AppError::make("MAIN_WINDOW_CREATE_FAILED", "Failed to create main window",
                                           json{{"reason", "no display"}}));
}

TEST_F(MainWindowTest, CreateReturnsAnExistingWindowWithoutFittingIt) {
  auto& existing = app.add_window("main");
  // A size that would need fitting, so the empty call list below proves that no fit was tried.
  existing.size = {10, 10};
  auto got = create_main_window(app);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, &existing);
  EXPECT_TRUE(existing.calls.empty());
  EXPECT_EQ(app.count("build_window:main"), 0);
}

TEST_F(MainWindowTest, ClosingWithCloseToTrayOffLetsTheWindowGoAndAShowRecreatesIt) {
  // The setting has to be on disk before close_action is asked, since the answer depends on it.
  app.write_file("settings.json", R"({"closeToTray": false})");
  app.add_window("main");
  ASSERT_EQ(app::close_action(app), app::CloseAction::close);
  app.close_window("main");

  show_main_window(app);
  app.run_main();
  EXPECT_NE(app.window("main"), nullptr);
  EXPECT_EQ(app.count("build_window:main"), 1);
}

// Uses no fixture, because each case needs an app of its own.
TEST(ShowHiddenMainWindow, OnlyAWindowHiddenToTheTrayIsBroughtBack) {
  struct Case {
    const char* name;
    bool hidden;
    std::optional<std::string> fail_is_hidden, fail_show;
    std::vector<std::string> calls;
  };
  // A window that isn't hidden is left alone, as the page may not have shown it yet. When show is
  // refused, minimizing still gives the user a taskbar entry to reach it by.
  const Case cases[] = {
      {"hidden to the tray: shown", true, {}, {}, {"is_hidden", "show"}},
      {"shown, or not yet shown by the page: left alone", false, {}, {}, {"is_hidden"}},
      {"state unknown: left alone", true, "gone", {}, {"is_hidden"}},
      {"show refused: minimized into the taskbar", true, {}, "refused", {"is_hidden", "show", "minimize"}},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto& window = app.add_window("main");
    window.hidden = c.hidden;
    window.fail_is_hidden = c.fail_is_hidden;
    window.fail_show = c.fail_show;
    show_hidden_main_window(app);
    EXPECT_EQ(window.calls, c.calls) << c.name;
    EXPECT_EQ(app.count("build_window:main"), 0) << c.name;
  }
  FakeApp windowless;
  show_hidden_main_window(windowless);
  // Unlike show_main_window, this path neither builds a missing window nor queues the work for it.
  EXPECT_EQ(windowless.count("build_window:main") + windowless.count("post_main:0"), 0) << "nothing to bring back";
}

TEST_F(MainWindowTest, OfABurstOfScheduledFitsOnlyTheLastOneFits) {
  auto& window = app.add_window("main");
  window.size = {100, 100};
  // Each call raises the generation by one and queues a task carrying its own number. All five
  // tasks run, but only the one carrying 5 still matches the counter and fits.
  for (int i = 0; i < 5; ++i) schedule_main_window_fit(app);
  EXPECT_EQ(app.count("post_main:350"), 5);
  EXPECT_EQ(app.state().mainWindowFitGeneration.load(), 5u);
  EXPECT_EQ(app.run_main(), 5);
  EXPECT_EQ(window.logical_sizes.size(), 1u);

  // The centring of that fit moves the window; the fit it schedules finds the size right.
  window.size = {400, 770};
  window.calls.clear();
  schedule_main_window_fit(app);
  app.run_main();
  // Still one in total: logical_sizes was not cleared, so this second fit added nothing. That is
  // what ends the loop of a fit moving the window and the move scheduling a fit.
  EXPECT_EQ(window.logical_sizes.size(), 1u);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"current_monitor", "inner_size"}));
}

TEST_F(MainWindowTest, AStaleOrWindowlessFitDoesNothing) {
  app.state().mainWindowFitGeneration.store(7);
  // Called directly with 6 while the counter stands at 7.
  debounced_fit_task(app, 6);  // superseded
  schedule_main_window_fit(app);
  app.run_main();  // no window: nothing to fit, nothing breaks
  EXPECT_EQ(app.state().mainWindowFitGeneration.load(), 8u);

  // The next increment overflows to 0. The task carrying 0 must still count as the newest, which
  // holds when generations are compared for equality and would fail if a larger number meant
  // newer.
  app.state().mainWindowFitGeneration.store(UINT64_MAX);
  auto& window = app.add_window("main");
  window.size = {1, 1};
  schedule_main_window_fit(app);  // wraps to 0
  EXPECT_EQ(app.state().mainWindowFitGeneration.load(), 0u);
  app.run_main();
  EXPECT_EQ(window.logical_sizes.size(), 1u);
}

}  // namespace
}  // namespace wexo::window
