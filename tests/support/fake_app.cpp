/*
 * Stands in for the host: calls from the backend are logged as short strings, emitted events are
 * kept with their payloads, and optional fail_ fields make single operations fail. Spawned tasks
 * run on real threads until join_tasks(), while main-thread tasks only queue up until the test
 * calls run_main(). mutex_ guards the events, the call log, the task list and the main queue; the
 * window map lies outside it. Files live under a temporary folder that is created with the
 * instance and removed with it.
 */
#include "support/fake_app.hpp"

#include <fstream>
#include <sstream>

#include <stdlib.h>

#include "lib/worker_pool.hpp"
#include "platform/data_protection.hpp"

namespace wexo::testing {

std::expected<bool, std::string> FakeAutostart::is_enabled() {
  // Logged before the failure check, so refused attempts show up in the log too.
  calls.push_back("read");
  if (fail_read) return std::unexpected(*fail_read);
  return enabled;
}

std::expected<void, std::string> FakeAutostart::enable() {
  calls.push_back("enable");
  if (fail_enable) return std::unexpected(*fail_enable);
  enabled = true;
  return {};
}

std::expected<void, std::string> FakeAutostart::disable() {
  calls.push_back("disable");
  // A failure leaves `enabled` as it was, so a test can tell a refused change from one that took
  // effect.
  if (fail_disable) return std::unexpected(*fail_disable);
  enabled = false;
  return {};
}

namespace {
std::filesystem::path make_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "wexo-test-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl in place and creates the folder, so tmpl afterwards holds the
  // real, unique path.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

FakeApp::FakeApp() : root_(make_root()), state_(clock_) {
  // Keys sealed by tests never reach the user's own key folder.
  platform::testing::set_protection_key_dir(root_ / "keys");
}

FakeApp::~FakeApp() {
  // The tasks take no stop token of their own, so the shared shutdown signal is how a running one
  // learns to finish. It has to come before the join, which would otherwise wait on a task that
  // loops until shutdown. Main-thread tasks still queued are dropped without running.
  state_.shutdown.request_stop();
  join_tasks();
  platform::testing::set_protection_key_dir(std::nullopt);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

Result<std::filesystem::path> FakeApp::app_data_dir() {
  if (fail_app_data) {
    return fail("APP_DATA_DIR_UNAVAILABLE", "Failed to resolve the application data directory",
                json{{"reason", *fail_app_data}});
  }
  return data_dir();
}

std::expected<void, std::string> FakeApp::emit(std::string_view event, std::string payload_json) {
  // Called without the lock, so the hook may itself use events() or calls(). It also runs for an
  // event whose emission then fails; such an event is not added to events_.
  if (on_emit) on_emit(event);
  std::lock_guard lock(mutex_);
  if (fail_emit && *fail_emit == event) return std::unexpected(std::string("the page is gone"));
  events_.push_back({std::string(event), std::move(payload_json)});
  return {};
}

void FakeApp::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void FakeApp::request_tray_refresh() { record("tray_refresh"); }

Status FakeApp::init_tray() {
  record("init_tray");
  if (fail_init_tray) return std::unexpected(*fail_init_tray);
  return {};
}

void FakeApp::remove_tray() { record("remove_tray"); }
void FakeApp::fit_main_window() { record("fit_main_window"); }
void FakeApp::request_exit(int code) { record("exit:" + std::to_string(code)); }

Status FakeApp::spawn(std::string name, std::function<void()> task) {
  // record() takes mutex_ itself and the mutex is not recursive, so it has to finish before the
  // lock below. A refused spawn is logged as well.
  record("spawn:" + name);
  if (fail_spawn) return std::unexpected(lib::task_spawn_error(name, *fail_spawn));
  std::lock_guard lock(mutex_);
  tasks_.emplace_back(std::move(task));
  return {};
}

void FakeApp::post_main(std::uint64_t delay_ms, std::function<void()> task) {
  // The delay is only logged. Tasks run in posting order whatever their delays: one posted with
  // 500 runs before one posted later with 0.
  record("post_main:" + std::to_string(delay_ms));
  std::lock_guard lock(mutex_);
  main_queue_.push_back(std::move(task));
}

int FakeApp::run_main() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only taking one task out, so that the task can call post_main() while it
      // runs. What it posts joins the end of the queue and runs in this same call, which returns
      // once the queue is empty.
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      task = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    task();
    ++ran;
  }
}

lib::WindowHandle* FakeApp::get_window(std::string_view label) { return window(label); }

std::expected<lib::WindowHandle*, std::string> FakeApp::build_window(const lib::WindowConfig& config) {
  record("build_window:" + config.label);
  if (fail_build) return std::unexpected(*fail_build);
  return &add_window(config.label);
}

FakeWindow& FakeApp::add_window(std::string label) {
  auto& slot = windows_[std::move(label)];
  // An existing window with this label is destroyed here, so pointers and references to it
  // obtained earlier become invalid.
  slot = std::make_unique<FakeWindow>();
  return *slot;
}

void FakeApp::close_window(std::string_view label) {
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

FakeWindow* FakeApp::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void FakeApp::join_tasks() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(mutex_);
    // Joined outside the lock: a task that still has to emit or record needs mutex_ to finish, and
    // joining while holding it would deadlock.
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
}

void FakeApp::write_file(std::string_view name, std::string_view content) const {
  // The data folder does not exist until something creates it, and opening the stream would not.
  // An existing file is overwritten.
  std::filesystem::create_directories(data_dir());
  std::ofstream(file(name), std::ios::binary) << content;
}

std::optional<std::string> FakeApp::read_file(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  // A file that cannot be opened gives nullopt, while an empty one gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<Emitted> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeApp::event_names() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.push_back(e.event);
  return out;
}

std::vector<json> FakeApp::payloads(std::string_view event) const {
  std::vector<json> out;
  // Works on the copy from events(), so parsing happens without the lock. A payload that is not
  // valid JSON makes parse() throw.
  for (const auto& e : events()) {
    if (e.event == event) out.push_back(json::parse(e.payload));
  }
  return out;
}

std::vector<std::string> FakeApp::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeApp::count(std::string_view call) const {
  std::lock_guard lock(mutex_);
  // Counts exact matches of the whole entry: "exit:0" does not count "exit:1", and "spawn" alone
  // matches no spawn entry.
  return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

void FakeApp::clear_records() {
  std::lock_guard lock(mutex_);
  events_.clear();
  calls_.clear();
}

}  // namespace wexo::testing
