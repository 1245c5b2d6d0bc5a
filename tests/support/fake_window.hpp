// A window stand-in for main-window management: scripted monitor and size answers, recorded calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/window_handle.hpp"

namespace wexo::testing {

// Each override records its call before it looks at any failure setting, so failed calls appear in
// `calls` too. Queries answer from public fields, each with its own optional error text, while
// commands without an answer mostly share step() and fail_steps. Commands do not change the
// scripted state: after unminimize(), is_minimized() still gives whatever the test put in
// `minimized`. Nothing here locks, so calls from several threads need outside ordering.
class FakeWindow final : public lib::WindowHandle {
 public:
  std::expected<std::optional<lib::MonitorInfo>, std::string> current_monitor() override {
    calls.push_back("current_monitor");
    // A set fail_monitor gives an error; an empty `monitor` is instead a success that reports no
    // monitor.
    if (fail_monitor) return std::unexpected(*fail_monitor);
    return monitor;
  }
  std::expected<lib::PhysicalSize, std::string> inner_size() override {
    calls.push_back("inner_size");
    if (fail_inner_size) return std::unexpected(*fail_inner_size);
    return size;
  }
  std::expected<void, std::string> set_logical_size(double width, double height) override {
    calls.push_back("set_size");
    // Kept even when the call then fails; `size` stays as it was, so inner_size() does not follow.
    logical_sizes.emplace_back(width, height);
    if (fail_set_size) return std::unexpected(*fail_set_size);
    return {};
  }
  std::expected<void, std::string> center() override { return step("center"); }
  std::expected<bool, std::string> is_minimized() override {
    calls.push_back("is_minimized");
    if (fail_is_minimized) return std::unexpected(*fail_is_minimized);
    return minimized;
  }
  std::expected<void, std::string> unminimize() override { return step("unminimize"); }
  std::expected<void, std::string> minimize() override { return step("minimize"); }
  std::expected<bool, std::string> is_hidden() override {
    calls.push_back("is_hidden");
    if (fail_is_hidden) return std::unexpected(*fail_is_hidden);
    return hidden;
  }
  std::expected<void, std::string> show() override {
    calls.push_back("show");
    // Its own error text wins over the shared one from fail_steps.
    if (fail_show) return std::unexpected(*fail_show);
    return step_result();
  }
  std::expected<void, std::string> set_focus() override { return step("set_focus"); }
  std::expected<void, std::string> hide() override { return step("hide"); }

  std::optional<lib::MonitorInfo> monitor = lib::MonitorInfo{1.0, 1920, 1040};
  lib::PhysicalSize size{400, 770};
  bool minimized = false;
  bool hidden = false;
  std::optional<std::string> fail_monitor, fail_inner_size, fail_set_size, fail_is_minimized, fail_is_hidden,
      fail_show;
  // hide() fails with it as well, since it also goes through step(); the queries and
  // set_logical_size() ignore it.
  bool fail_steps = false;  // unminimize, minimize, show, focus and center fail

  std::vector<std::string> calls;
  std::vector<std::pair<double, double>> logical_sizes;

 private:
  std::expected<void, std::string> step(const char* name) {
    calls.push_back(name);
    return step_result();
  }
  // Separate from step() so that show() can log once and test its own failure first.
  std::expected<void, std::string> step_result() const {
    if (fail_steps) return std::unexpected(std::string("window is gone"));
    return {};
  }
};

}  // namespace wexo::testing
