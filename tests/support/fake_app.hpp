// A host stand-in that records what the backend asks of it; each instance has its own data folders.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_handle.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_window.hpp"

namespace wexo::testing {

class FakeAutostart final : public lib::Autostart {
 public:
  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

  bool enabled = false;
  std::optional<std::string> fail_read, fail_enable, fail_disable;
  std::vector<std::string> calls;  // "read", "enable", "disable"
};

struct Emitted {
  std::string event;
  std::string payload;
  bool operator==(const Emitted&) const = default;
};

class FakeApp : public lib::AppHandle {
 public:
  FakeApp();
  ~FakeApp() override;

  state::BridgeState& state() override { return state_; }
  lib::Clock& clock() override { return clock_; }
  lib::Autostart& autostart() override { return autostart_; }
  Result<std::filesystem::path> app_data_dir() override;
  std::filesystem::path program_data_dir() override { return root_ / "programdata"; }
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override;
  void request_tray_refresh() override;
  Status init_tray() override;
  void remove_tray() override;
  bool tray_shown() override { return tray_icon_shown; }
  void fit_main_window() override;
  void request_exit(int code) override;
  Status spawn(std::string name, std::function<void()> task) override;
  void post_main(std::uint64_t delay_ms, std::function<void()> task) override;
  lib::WindowHandle* get_window(std::string_view label) override;
  std::span<const lib::WindowConfig> window_configs() override { return window_configs_; }
  std::expected<lib::WindowHandle*, std::string> build_window(const lib::WindowConfig& config) override;

  // Waits for every spawned task.
  void join_tasks();
  // Runs the posted main-thread tasks in order, including those they post; returns how many ran.
  int run_main();

  // Windows: a live fake window per label; build_window creates one unless fail_build is set.
  FakeWindow& add_window(std::string label);
  void close_window(std::string_view label);
  FakeWindow* window(std::string_view label);
  std::vector<lib::WindowConfig> window_configs_{lib::WindowConfig{.label = "main", .url = "index.html"}};
  std::optional<std::string> fail_build;

  std::filesystem::path data_dir() const { return root_ / "appdata"; }
  std::filesystem::path file(std::string_view name) const { return data_dir() / std::string(name); }
  void write_file(std::string_view name, std::string_view content) const;
  std::optional<std::string> read_file(std::string_view name) const;

  std::vector<Emitted> events() const;
  std::vector<std::string> event_names() const;       // in order
  std::vector<json> payloads(std::string_view event) const;  // that event's payloads in order, parsed
  std::vector<std::string> calls() const;  // host calls in order: "init_tray", "tray_refresh", "exit:0", ...
  int count(std::string_view call) const;
  void clear_records();

  FakeClock clock_;
  FakeAutostart autostart_;
  std::optional<std::string> fail_emit;       // event name whose emission fails
  std::function<void(std::string_view event)> on_emit;  // runs in emit before it records (set before use)
  std::optional<std::string> fail_app_data;   // app_data_dir fails with this reason
  std::optional<AppError> fail_init_tray;
  bool tray_icon_shown = false;
  std::optional<std::string> fail_spawn;      // spawn refuses every task with this system error text

 private:
  void record(std::string call);

  std::filesystem::path root_;
  state::BridgeState state_;
  mutable std::mutex mutex_;
  std::vector<Emitted> events_;
  std::vector<std::string> calls_;
  std::vector<std::jthread> tasks_;
  std::deque<std::function<void()>> main_queue_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
};

}  // namespace wexo::testing
