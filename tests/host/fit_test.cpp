/*
 * Checks the size the main window should have on a given monitor, and when the window is actually
 * changed to it. fit_target turns the physical work area into logical pixels, takes off a margin
 * of 24 and clamps the result to 360-400 by 560-770. fit_main_window_size asks a window for its
 * monitor and then its size, and resizes and centres it only when the two differ enough.
 * FakeWindow records these calls in order, so the tests can also show which steps were left out.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/fake_window.hpp"
#include "window/fit.hpp"

namespace wexo::window {
namespace {

// The work area is in physical pixels, the wanted size in logical ones.
struct TargetCase {
  double scale;
  std::uint32_t work_w, work_h;
  double want_w, want_h;
};

TEST(FitTarget, WorkAreaMinusMarginClampedToTheWindowLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Row two in numbers: 1366 / 1.25 - 24 = 1068.8, cut to 400, and 728 / 1.25 - 24 = 558.4, raised
  // to 560. Zero, negative and NaN scales must all end up as 0.01, so no division by zero or NaN
  // reaches the clamp.
  const TargetCase cases[] = {
      {1.0, 1920, 1040, 400, 770},
      {1.25, 1366, 728, 400, 560},  // 558.4 high is raised to the minimum
      {1.5, 1920, 1032, 400, 664},
      {1.0, 300, 400, 360, 560},      // smaller than the minimum
      {2.0, 790, 1600, 371, 770},     // width in range, not rounded
      {1.0, 424, 794, 400, 770},      // exactly the largest size
      {1.0, 423, 793, 399, 769},
      {0.0, 5, 7, 400, 676},          // scale 0 counts as 0.01: 500 - 24 (clamped), 700 - 24
      {-3.0, 5, 7, 400, 676},
      {nan, 5, 7, 400, 676},
      {0.005, 3, 5, 360, 560},        // 3 / 0.01 - 24 = 276, 5 / 0.01 - 24 = 476: raised
      {1.0, 0, 0, 360, 560},
      {1.0, 4'000'000'000u, 4'000'000'000u, 400, 770},
  };
  for (const auto& c : cases) {
    const auto t = fit_target(c.scale, c.work_w, c.work_h);
    EXPECT_DOUBLE_EQ(t.width, c.want_w) << c.scale << " " << c.work_w << "x" << c.work_h;
    EXPECT_DOUBLE_EQ(t.height, c.want_h) << c.scale << " " << c.work_w << "x" << c.work_h;
  }
}

struct FitCase {
  const char* name;
  std::optional<lib::MonitorInfo> monitor;
  lib::PhysicalSize size;
  bool resized;
  // Read only when resized is true.
  std::pair<double, double> target;
};

TEST(FitMainWindowSize, ResizesAndCentresOnlyWhenOffByOneLogicalPixel) {
  // The physical size is divided by the scale before comparing. At 1.5, 601 by 997 is about 400.67
  // by 664.67 against a target of 400 by 664, under one pixel off, so it stays. 600 by 994 gives a
  // height of about 662.67, more than one off, and is resized. A difference of exactly one, 401
  // against 400, already counts as off.
  const FitCase cases[] = {
      {"already fitted", lib::MonitorInfo{1.0, 1920, 1040}, {400, 770}, false, {}},
      {"within a pixel", lib::MonitorInfo{1.0, 1920, 1040}, {401, 770}, true, {400, 770}},
      {"converted with the monitor factor", lib::MonitorInfo{1.5, 1920, 1032}, {600, 996}, false, {}},
      {"under a pixel after conversion", lib::MonitorInfo{1.5, 1920, 1032}, {601, 997}, false, {}},
      {"a pixel off after conversion", lib::MonitorInfo{1.5, 1920, 1032}, {600, 994}, true, {400, 664}},
      {"too large for a small screen", lib::MonitorInfo{1.25, 1366, 728}, {500, 962}, true, {400, 560}},
  };
  for (const auto& c : cases) {
    testing::FakeWindow window;
    window.monitor = c.monitor;
    window.size = c.size;
    fit_main_window_size(window);
    if (c.resized) {
      ASSERT_EQ(window.logical_sizes.size(), 1u) << c.name;
      EXPECT_DOUBLE_EQ(window.logical_sizes[0].first, c.target.first) << c.name;
      EXPECT_DOUBLE_EQ(window.logical_sizes[0].second, c.target.second) << c.name;
      // Centring must come after the resize, because the centre depends on the new size.
      EXPECT_EQ(window.calls.back(), "center") << c.name;
    } else {
      EXPECT_TRUE(window.logical_sizes.empty()) << c.name;
      EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "center"), 0) << c.name;
    }
  }
}

TEST(FitMainWindowSize, NoMonitorOrAFailedQueryLeavesTheWindowAlone) {
  testing::FakeWindow no_monitor;
  no_monitor.monitor.reset();
  no_monitor.size = {100, 100};
  fit_main_window_size(no_monitor);
  // The whole call list is compared: without a monitor there is no target, so not even the size is
  // asked for.
  EXPECT_EQ(no_monitor.calls, (std::vector<std::string>{"current_monitor"}));

  testing::FakeWindow monitor_fails;
  monitor_fails.fail_monitor = "no display";
  fit_main_window_size(monitor_fails);
  EXPECT_EQ(monitor_fails.calls, (std::vector<std::string>{"current_monitor"}));

  testing::FakeWindow size_fails;
  size_fails.fail_inner_size = "gone";
  fit_main_window_size(size_fails);
  EXPECT_EQ(size_fails.calls, (std::vector<std::string>{"current_monitor", "inner_size"}));
}

TEST(FitMainWindowSize, CentresEvenWhenTheResizeFails) {
  testing::FakeWindow window;
  window.size = {100, 100};
  window.fail_set_size = "refused";
  fit_main_window_size(window);
  // The refused set_size is recorded like a successful one, and centring still follows it.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"current_monitor", "inner_size", "set_size", "center"}));
}

}  // namespace
}  // namespace wexo::window
