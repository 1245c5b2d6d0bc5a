/*
 * Checks the application's shell on a FakeApp that records host calls: closing and quitting,
 * set-up of the data folder and its loops, replies to IPC calls, and the status records.
 * Background work runs on tasks, and what a task posts to the main thread waits for run_main.
 * Tests that look at such results therefore call join_tasks first and run_main after it. Set-up
 * starts loops that run until told to end, so shutdown.request_stop comes before join_tasks there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.hpp"
#include "app/restore.hpp"
#include "commands/runtime/download.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"

namespace wexo {
namespace {
using testing::FakeApp;

// Quitting decides first, then closeToTray, then the icon: a false closeToTray closes with or
// without an icon, and only a window that would be hidden is minimized instead. Settings that are
// missing or cannot be read count as closeToTray true.
TEST(CloseRequest, HidesToTheTrayIconMinimizesWithoutOneAndClosesWhenQuittingOrCloseToTrayIsOff) {
  using app::CloseAction;
  struct Case {
    const char* name;
    bool quitting;
    bool icon_shown;
    const char* settings;  // nullptr: no file
    CloseAction action;
  };
  const Case cases[] = {
      {"no settings: closeToTray defaults to true", false, true, nullptr, CloseAction::hide},
      {"closeToTray true", false, true, R"({"closeToTray":true})", CloseAction::hide},
      {"closeToTray false", false, true, R"({"closeToTray":false})", CloseAction::close},
      {"unreadable settings", false, true, "{", CloseAction::hide},
      {"quitting", true, true, R"({"closeToTray":true})", CloseAction::close},
      {"quitting with unreadable settings", true, true, "{", CloseAction::close},
      // Without an icon a hidden window could not be reopened: it stays in the task switcher instead.
      {"no icon, closeToTray true", false, false, R"({"closeToTray":true})", CloseAction::minimize},
      {"no icon, no settings", false, false, nullptr, CloseAction::minimize},
      {"no icon, unreadable settings", false, false, "{", CloseAction::minimize},
      {"no icon, closeToTray false", false, false, R"({"closeToTray":false})", CloseAction::close},
      {"no icon, quitting", true, false, R"({"closeToTray":true})", CloseAction::close},
  };
  for (const auto& c : cases) {
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    app.state().quitting = c.quitting;
    app.tray_icon_shown = c.icon_shown;
    EXPECT_EQ(app::close_action(app), c.action) << c.name;
  }
}

// The first request marks the app as quitting and starts the stop on a task, and its callback
// waits until that task has ended. A second request does not wait: its callback runs inside the
// call, which lets a user get out while the stop is still going on.
TEST(ExitRequest, RunsTheExitPathOnceAndEndsTheLoopWhenItsStopHasEnded) {
  FakeApp app;
  int first = 0, second = 0;
  app::on_exit_requested(app, [&] { ++first; });
  EXPECT_EQ(first, 0) << "the stop before exit runs on a worker; the main loop goes on meanwhile";
  app::on_exit_requested(app, [&] { ++second; });
  EXPECT_EQ(second, 1) << "a later request ends the loop at once";
  // The order matters: the task has to end before its callback is in the main thread's queue for
  // run_main to find.
  app.join_tasks();
  app.run_main();
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(app.state().quitting);
  // Both counts stay at one after two requests, so the second neither removed the tray again nor
  // started another stop.
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(app.count("spawn:exit-stop"), 1);
}

// A host whose main thread runs a posted task, and lets go of it, before the posting worker goes on: the
// order in which a worker that still held the reply handle would release it last, on itself.
class MainFirstApp : public FakeApp {
 public:
  // Runs the task on a fresh thread that plays the main thread, and returns only when that thread
  // has ended. The worker that posted is held here meanwhile, so the main side is sure to finish
  // first.
  void post_main(std::uint64_t, std::function<void()> task) override {
    std::thread main([task = std::move(task)]() mutable {
      task();
      task = nullptr;
    });
    // The id has to be read before join, since a joined thread object no longer has one.
    main_thread = main.get_id();
    main.join();
  }
  std::thread::id main_thread;
};

TEST(IpcInvokeAsync, TheReplyAndWhatItHoldsEndOnTheMainThread) {
  // Its destructor notes the thread on which the last owner let go.
  struct Handle {
    std::thread::id* released_on;
    ~Handle() { *released_on = std::this_thread::get_id(); }
  };
  MainFirstApp app;
  std::thread::id released_on;
  std::optional<app::IpcReply> delivered;
  std::thread::id delivered_on;
  // The callback holds the only shared_ptr to the handle, so the handle ends with the last copy of
  // the callback. Had the worker kept a copy past post_main, released_on would be the worker's id.
  app::ipc_invoke_async(app, R"({"request":{"channel":"no:such","payload":null}})",
                        [handle = std::make_shared<Handle>(&released_on), &delivered, &delivered_on](
                            const app::IpcReply& reply) {
                          delivered = reply;
                          delivered_on = std::this_thread::get_id();
                        });
  // No run_main is needed in this test: the posted task has already run by the time post_main
  // returns to the worker.
  app.join_tasks();
  // Checks two levels: that the callback ran, and that the reply is a value. An unknown channel is
  // reported within the JSON answer and not as a rejected call.
  ASSERT_TRUE(delivered && *delivered);
  EXPECT_EQ(json::parse(**delivered)["error"]["code"], "UNKNOWN_IPC_CHANNEL");
  EXPECT_EQ(delivered_on, app.main_thread);
  EXPECT_EQ(released_on, app.main_thread) << "the worker let go of the handle before the main thread did";
}

// Two steps fail here, the tray and the restoring of settings, and the last step must still be
// reached.
TEST(Setup, StepsRunInOrderAndFailuresDoNotStopThem) {
  FakeApp app;
  app.write_file("settings.json", "not json");
  app.fail_init_tray = AppError::make("TRAY_INITIALIZE_FAILED", "Failed to initialize tray icon");
  app::setup_app(app);
  const auto calls = app.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), "init_tray");
  EXPECT_EQ(calls.back(), "fit_main_window");
  // Tells a broken file from a missing one: a missing file restores the default "mode.split",
  // while a broken one leaves the field at its initial "mode.smart".
  EXPECT_EQ(app.state().trayMode.get(), "mode.smart") << "a broken settings file leaves the initial tray fields";
}

TEST(Setup, ABrokenRecordFileGivesOneWarningAndStartUpGoesOn) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    const char* cache;
    int warnings;
  };
  // The row with the broken cache has valid settings, so its one warning can only come from the
  // cache.
  const Case cases[] = {
      {"no files", nullptr, nullptr, 0},
      {"broken settings", "{", nullptr, 1},
      {"broken account cache", R"({"proxyMode":"global"})", "[1,", 1},
  };
  for (const auto& c : cases) {
    testing::LogCapture log("wexo_lib");
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    if (c.cache) app.write_file("account-cache.json", c.cache);
    app::setup_app(app);
    app.state().shutdown.request_stop();
    app.join_tasks();
    EXPECT_EQ(log.count("[data] Failed to restore persisted state: "), c.warnings) << c.name;
    EXPECT_EQ(app.count("fit_main_window"), 1) << c.name << ": the later steps still ran";
  }
}

// Only names of the exact temporary form are removed, a number followed by the final ".tmp", or
// "runtime.part-" and a number. The files ending in ".keep" and "-x" are near misses that must
// stay.
TEST(Setup, RemovesTheTemporaryFilesOfInterruptedWritesAndKeepsTheRecords) {
  FakeApp app;
  const auto core_dir = app.data_dir() / "mihomo";
  std::filesystem::create_directories(core_dir);
  app.write_file("settings.json", R"({"proxyMode":"global"})");
  // Holds a cut-off "smart" while the record says "global", so the tray mode checked at the end
  // shows which of the two was read.
  app.write_file(".settings.json.4242.tmp", R"({"proxyMode":"sma)");
  app.write_file(".account-cache.json.7.tmp", "{");
  app.write_file(".settings.json.4242.tmp.keep", "not ours");
  std::ofstream(core_dir / "config.yaml") << "mode: rule\n";
  std::ofstream(core_dir / ".config.pending.yaml.99.tmp") << "mode: ru";
  std::ofstream(core_dir / ".config.yaml.1.tmp") << "";
  // Partial core downloads of ended runs (a failed download keeps its file for that run's next try); the
  // staged core is the installer's own business.
  const auto runtimes = core_dir / "runtimes";
  std::filesystem::create_directories(runtimes);
  // A partial file under the name this run would use itself goes as well: nothing has been
  // downloaded yet when set-up runs, so it is a leftover.
  std::ofstream(commands::runtime::download_path(runtimes / "runtime.staged")) << "part of this run's name";
  std::ofstream(runtimes / "runtime.part-4242") << "part";
  std::ofstream(runtimes / "runtime.part-x") << "not ours";
  std::ofstream(runtimes / "runtime.staged") << "staged";

  app::setup_app(app);
  app.state().shutdown.request_stop();
  app.join_tasks();

  std::vector<std::string> left;
  // The directory iterator does not descend, so each of the three folders is listed by itself, and
  // subfolders are skipped as not being regular files.
  for (const auto& dir : {app.data_dir(), core_dir, runtimes}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
    }
  }
  // Directory order is unspecified, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".settings.json.4242.tmp.keep", "config.yaml", "runtime.part-x",
                                            "runtime.staged", "settings.json"}));
  EXPECT_EQ(app.state().trayMode.get(), "mode.global") << "the record itself was read, untouched";
}

TEST(Setup, WithoutTheDataFolderLockTheTemporaryFilesOfWritesAndDownloadsStay) {
  // Another instance may be writing them right now.
  testing::LogCapture log("wexo_lib");
  FakeApp app;
  app.write_file(".settings.json.4242.tmp", R"({"proxyMode":"sma)");
  const auto part = app.data_dir() / "mihomo" / "runtimes" / "runtime.part-4242";
  std::filesystem::create_directories(part.parent_path());
  std::ofstream(part) << "part";
  // With shared access the same kinds of files that set-up removes by default are left alone, and
  // a log line says so.
  app::setup_app(app, app::DataFolderAccess::shared);
  app.state().shutdown.request_stop();
  app.join_tasks();
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / ".settings.json.4242.tmp"));
  EXPECT_TRUE(std::filesystem::exists(part)) << "another instance may be downloading it";
  EXPECT_EQ(log.count("[data] Keeping temporary files of interrupted writes"), 1);
  EXPECT_EQ(app.count("fit_main_window"), 1) << "the rest of set-up ran";
}

TEST(Setup, LoopsThatGetNoThreadAreLoggedAndStartUpGoesOn) {
  testing::LogCapture log("wexo_lib");
  FakeApp app;
  // Every spawn fails, so no loop ever starts and the test has nothing to stop or join. Both
  // messages are expected because the first failure must not keep the second loop from being
  // tried.
  app.fail_spawn = "Resource temporarily unavailable";
  app::setup_app(app);
  EXPECT_EQ(log.count("[data] Failed to start the scheduled account refresh: AppError { code: \"TASK_SPAWN_FAILED\""), 1);
  EXPECT_EQ(log.count("[vpn] Failed to start the VPN watchdog: AppError { code: \"TASK_SPAWN_FAILED\""), 1);
  EXPECT_EQ(app.count("fit_main_window"), 1);
}

TEST(IpcCall, RunsOnATaskAndAnswersOnTheMainThread) {
  struct Case {
    const char* name;
    std::optional<std::string> fail_spawn;
    const char* args;
    // A value is the JSON envelope, which may itself report an error; the unexpected side is for
    // arguments that could not be read as a request at all.
    std::expected<std::string, std::string> answer;
  };
  const Case cases[] = {
      {"dispatched", std::nullopt, R"({"request":{"channel":"nope"}})",
       R"({"ok":false,"data":null,"error":{"code":"UNKNOWN_IPC_CHANNEL","message":"The requested IPC channel is not implemented","details":{"channel":"nope"}}})"},
      {"rejected", std::nullopt, R"({})",
       std::unexpected(std::string("invalid args `request` for command `ipc_invoke`: command ipc_invoke missing required key request"))},
      {"no thread", "Resource temporarily unavailable", R"({"request":{"channel":"settings:get"}})",
       R"({"ok":false,"data":null,"error":{"code":"TASK_SPAWN_FAILED","message":"Failed to start a background task","details":{"reason":"Resource temporarily unavailable","task":"ipc"}}})"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.fail_spawn = c.fail_spawn;
    // Collects all answers instead of the last one, so that a callback called twice would fail the
    // size check.
    std::vector<std::expected<std::string, std::string>> answers;
    app::ipc_invoke_async(app, c.args, [&](const app::IpcReply& a) { answers.push_back(a); });
    // Without a thread there is no task to wait for: the failure is answered within the call
    // itself, so run_main is not needed in that row.
    if (!c.fail_spawn) {
      app.join_tasks();
      // The task has ended by now, but its answer is only queued; run_main delivers it.
      EXPECT_TRUE(answers.empty()) << c.name << ": answered on the main thread only";
      app.run_main();
    }
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0], c.answer) << c.name;
  }
}

TEST(Setup, RestoresTrayFieldsFromSettings) {
  struct Case {
    const char* settings;
    const char* mode;
    std::optional<std::string> node;
  };
  // The last row stores the id as " 9 " and expects "9": the id is trimmed on restore. The first
  // two rows expect modes other than the initial "mode.smart", so they show that the field was
  // really set.
  const Case cases[] = {
      {nullptr, "mode.split", std::nullopt},
      {R"({"proxyMode":"global"})", "mode.global", std::nullopt},
      {R"({"proxyMode":"smart","selectedNodeId":" 9 ","locale":"ru"})", "mode.smart", "9"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    ASSERT_TRUE(app::restore_persisted_state(app));
    EXPECT_EQ(app.state().trayMode.get(), c.mode);
    EXPECT_EQ(app.state().traySelectedNodeId.get(), c.node);
  }
}

// Walks one state through its changes, so the steps depend on each other. Being connected stamps
// the time, reconnecting keeps the stamp, and an error clears it.
TEST(BridgeStateStatus, ConnectedStampAndTrafficResets) {
  FakeApp app;
  auto& s = app.state();
  s.set_traffic_sample({10, 20, 1});
  s.set_vpn_status("connected", std::nullopt);
  const auto first = s.vpn_status().connectedAtMs;
  ASSERT_TRUE(first);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 10u) << "connected leaves the sample alone";

  app.clock_.advance(5);
  // Reporting "connected" again stamps anew: the clock moved by 5, and so does connectedAtMs.
  s.set_vpn_status("connected", std::nullopt);
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);

  // A fresh sample is set first, so that the reset below has something to clear.
  s.set_traffic_sample({10, 20, 1});
  s.set_vpn_status("reconnecting", "probe failed");
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);
  // The reset sample carries the current time and not the 1 of the sample it replaces.
  EXPECT_EQ(s.traffic_sample(), (state::TrafficSample{0, 0, app.clock_.now_millis()}));

  s.set_vpn_status("error", "gone");
  EXPECT_FALSE(s.vpn_status().connectedAtMs);

  s.set_traffic_sample({1, 1, 1});
  // Turning active on leaves the sample as it is; only turning it off sets the totals to zero.
  s.set_vpn_active(true);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 1u);
  s.set_vpn_active(false);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 0u);
}

TEST(EventRecords, PayloadsAndChannelResults) {
  state::VpnStatus st;
  // The two forms differ in key order: write_json keeps the order of the record's fields, while
  // to_value gives a json object, which sorts its keys. In both an empty optional is written as
  // null and not left out.
  EXPECT_EQ(st.write_json(), R"({"state":"disconnected","detail":null,"connectedAtMs":null})");
  EXPECT_EQ(st.to_value().dump(), R"({"connectedAtMs":null,"detail":null,"state":"disconnected"})");
  state::RuntimeProgress p{"downloading", 42, std::nullopt};
  EXPECT_EQ(p.write_json(), R"({"state":"downloading","progress":42,"detail":null})");
  state::SelectionPayload sel{state::ProxyMode::global, std::nullopt};
  EXPECT_EQ(sel.write_json(), R"({"mode":"global","nodeId":null})");
}

}  // namespace
}  // namespace wexo
