/*
 * Tests what a click on a tray menu item sets off, by passing item ids to handle_tray_menu_event
 * with fake peers and a fake app. The peers record their calls and can fail or block on request,
 * while the app records refreshes, spawns, posts and exits. Toggle, switch and quit work runs on
 * spawned tasks, so a test joins them before it reads the results. Tasks posted to the main thread
 * run only when the test calls run_main. A held start or stop has to be released before the join,
 * which would otherwise wait forever.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "support/log_capture.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "tray/actions/actions.hpp"

namespace wexo::tray::actions {
namespace {

using testing::FakeApp;
using testing::LogCapture;

// Stands in for the VPN controller and the selection operation: a VPN that is on or off, a start that can be
// held open, and a record of what was asked.
struct FakePeers {
  // Guards the call record, the selections and the hold flags, which tasks and the test thread
  // both touch. Tests set the knobs before the click that starts a task.
  std::mutex mutex;
  std::condition_variable cv;
  std::string state = "disconnected";
  std::optional<AppError> fail_probe, fail_start, fail_stop, fail_selection;
  bool hold_start = false, hold_stop = false;
  std::vector<std::string> calls;
  std::vector<state::SelectionPayload> selections;

  // Takes the mutex itself, so the peers call it before locking; the mutex is not recursive.
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  void release_start() {
    std::lock_guard lock(mutex);
    hold_start = false;
    cv.notify_all();
  }
  void release_stop() {
    std::lock_guard lock(mutex);
    hold_stop = false;
    cv.notify_all();
  }
  int count(std::string_view call) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  // The returned callbacks capture this object, so it must outlive them and stay at the same
  // address.
  Peers peers() {
    return Peers{
        .refresh_status =
            [this](lib::AppHandle&) -> Result<state::VpnStatus> {
              record("probe");
              if (fail_probe) return std::unexpected(*fail_probe);
              return state::VpnStatus{.state = state};
            },
        .start =
            [this](lib::AppHandle& app) -> Result<state::VpnStatus> {
              record("start");
              std::unique_lock lock(mutex);
              // Waiting gives up the mutex, so the test can still count calls and release the
              // start while it is held. The start is already recorded by then, and a scripted
              // failure is returned only after the hold ends.
              cv.wait(lock, [&] { return !hold_start; });
              if (fail_start) return std::unexpected(*fail_start);
              state = "connected";
              app.state().set_vpn_status(state, std::nullopt);
              return state::VpnStatus{.state = state};
            },
        .stop =
            [this](lib::AppHandle& app) -> Result<state::VpnStatus> {
              record("stop");
              std::unique_lock lock(mutex);
              cv.wait(lock, [&] { return !hold_stop; });
              if (fail_stop) return std::unexpected(*fail_stop);
              state = "disconnected";
              app.state().set_vpn_status(state, std::nullopt);
              return state::VpnStatus{.state = state};
            },
        .set_selection =
            [this](lib::AppHandle&, const state::SelectionPayload& wanted) -> Result<state::SelectionPayload> {
              record("select");
              std::lock_guard lock(mutex);
              // Recorded before the failure check, so a refused selection is still listed.
              selections.push_back(wanted);
              if (fail_selection) return std::unexpected(*fail_selection);
              return wanted;
            },
        .show_main_window = [this](lib::AppHandle&) { record("show"); },
    };
  }
};

struct ActionsFixture : ::testing::Test {
  FakePeers fake;
  // Built from fake, which therefore has to be declared first.
  Peers peers = fake.peers();
  FakeApp app;
  LogCapture log{"wexo_lib::tray::actions"};

  void click(std::string_view id) { handle_tray_menu_event(app, id, peers); }
};

using TrayToggle = ActionsFixture;

TEST_F(TrayToggle, ConnectsThenDisconnects) {
  click("tray:toggle-vpn");
  app.join_tasks();
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"probe", "start"}));
  EXPECT_EQ(app.state().vpn_status().state, "connected");
  EXPECT_FALSE(app.state().trayToggleBusy);

  click("tray:toggle-vpn");
  app.join_tasks();
  // The second click probes again and finds "connected", left there by the fake start, so it
  // stops.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"probe", "start", "probe", "stop"}));
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  EXPECT_EQ(app.count("tray_refresh"), 4) << "one as the click is taken, one when the task ends";
  EXPECT_EQ(log.text(), "");
}

TEST_F(TrayToggle, ProbedStateChoosesStartOrStop) {
  for (auto [probed, op] : {std::pair{"error", "start"}, {"disconnected", "start"}, {"connecting", "stop"},
                            {"reconnecting", "stop"}, {"connected", "stop"}}) {
    fake.calls.clear();
    // Set anew in each round, because the start or stop of the previous round overwrote it.
    fake.state = probed;
    click("tray:toggle-vpn");
    app.join_tasks();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"probe", op})) << probed;
  }
}

TEST_F(TrayToggle, TwoQuickClicksMakeOneOperation) {
  // Keeps the first task inside its start, so the second click surely arrives while the toggle is
  // busy.
  fake.hold_start = true;
  click("tray:toggle-vpn");
  EXPECT_TRUE(app.state().trayToggleBusy);
  click("tray:toggle-vpn");
  fake.release_start();
  app.join_tasks();
  EXPECT_EQ(fake.count("start"), 1);
  // The second click is dropped before it probes or spawns.
  EXPECT_EQ(fake.count("probe"), 1);
  EXPECT_EQ(app.count("spawn:tray-toggle"), 1);
  EXPECT_FALSE(app.state().trayToggleBusy) << "the next click is taken again";
}

TEST_F(TrayToggle, FailuresAreLoggedAndTheFlagCleared) {
  const auto err = AppError::make("WINDOWS_VPN_SERVICE_UNREACHABLE", "unreachable");
  struct Case {
    // A pointer to member picks which peer fails: a failed probe ends the task before any start, a
    // failed start comes after the probe.
    std::optional<AppError> FakePeers::*knob;
    std::vector<std::string> calls;
  } cases[] = {{&FakePeers::fail_probe, {"probe"}}, {&FakePeers::fail_start, {"probe", "start"}}};
  for (const auto& c : cases) {
    fake.calls.clear();
    fake.fail_probe.reset();
    fake.fail_start.reset();
    fake.*(c.knob) = err;
    const int refreshes = app.count("tray_refresh");
    click("tray:toggle-vpn");
    app.join_tasks();
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_FALSE(app.state().trayToggleBusy);
    EXPECT_EQ(app.count("tray_refresh"), refreshes + 2);
  }
  EXPECT_EQ(log.count("[tray] Failed to toggle VPN: AppError { code: \"WINDOWS_VPN_SERVICE_UNREACHABLE\""), 2)
      << log.text();
}

TEST_F(TrayToggle, NoThreadForTheTaskIsLoggedAndLeavesTheItemUsable) {
  app.fail_spawn = "Resource temporarily unavailable";
  // The node has to be known, or its click would fail with TRAY_NODE_NOT_FOUND before it tried to
  // spawn.
  app.state().trayNodes.set({{"1", "Tokyo", "JP"}});
  click("tray:toggle-vpn");
  click("tray:mode:mode.global");
  click("tray:node:1");
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(app.state().trayToggleBusy) << "a later click is taken again";
  // Both refreshes come from the toggle; the mode and node clicks add none.
  EXPECT_EQ(app.count("tray_refresh"), 2) << "drawn busy, then drawn usable again";
  for (const char* what : {"toggle VPN", "switch mode", "switch node"}) {
    EXPECT_EQ(log.count(std::string("[tray] Failed to ") + what + ": AppError { code: \"TASK_SPAWN_FAILED\""), 1)
        << what << "\n" << log.text();
  }
}

using TraySwitch = ActionsFixture;

TEST_F(TraySwitch, ModeItemsReachTheSelection) {
  click("tray:mode:mode.global");
  app.join_tasks();
  click("tray:mode:mode.split");
  // Joining after each click fixes the order of the two selections.
  app.join_tasks();
  ASSERT_EQ(fake.selections.size(), 2u);
  EXPECT_EQ(fake.selections[0], (state::SelectionPayload{.mode = state::ProxyMode::global}));
  EXPECT_EQ(fake.selections[1], (state::SelectionPayload{.mode = state::ProxyMode::split}));
}

TEST_F(TraySwitch, BadModeKeysAreLoggedAndNothingRuns) {
  click("tray:mode:");
  // The key needs its "mode." prefix: "mode.global" is accepted, plain "global" is not.
  click("tray:mode:global");
  app.join_tasks();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(log.count("[tray] Failed to switch mode: AppError { code: \"INVALID_CONNECTION_MODE\""), 2)
      << log.text();
  EXPECT_NE(log.text().find(R"("modeKey":"")"), std::string::npos) << log.text();
}

TEST_F(TraySwitch, NodeItemsReachTheSelectionOnlyForKnownNodes) {
  app.state().trayNodes.set({{"1", "Tokyo", "JP"}, {"-7", "Oslo", "NO"}});
  click("tray:node:-7");
  click("tray:node:99");  // vanished between the menu build and the click
  click("tray:node:");
  // Ids are matched exactly, so a leading space makes this an unknown node although "1" exists.
  click("tray:node: 1");
  app.join_tasks();
  ASSERT_EQ(fake.selections.size(), 1u);
  EXPECT_EQ(fake.selections[0], (state::SelectionPayload{.nodeId = "-7"}));
  EXPECT_EQ(log.count("[tray] Failed to switch node: AppError { code: \"TRAY_NODE_NOT_FOUND\""), 3) << log.text();
  EXPECT_NE(log.text().find(R"({"nodeId":"99"})"), std::string::npos) << log.text();
}

TEST_F(TraySwitch, SelectionFailureIsLogged) {
  app.state().trayNodes.set({{"1", "Tokyo", "JP"}});
  fake.fail_selection = AppError::make("NODE_NOT_SELECTABLE", "gone", json{{"nodeId", "1"}});
  click("tray:node:1");
  // Both tasks may run at once and meet the same scripted error; only the message prefix tells
  // them apart, so the checks count lines and ignore their order.
  click("tray:mode:mode.smart");
  app.join_tasks();
  EXPECT_EQ(log.count("[tray] Failed to switch node: AppError { code: \"NODE_NOT_SELECTABLE\""), 1) << log.text();
  EXPECT_EQ(log.count("[tray] Failed to switch mode: AppError { code: \"NODE_NOT_SELECTABLE\""), 1) << log.text();
}

TEST_F(TraySwitch, OtherIdsDoNothing) {
  // Near misses of real ids: cut short, with a trailing space, or empty. None may match by prefix
  // or cause even a refresh.
  for (std::string_view id : {"tray:qui", "tray:quit ", "x", "", "tray:open", "tray:toggle"}) click(id);
  app.join_tasks();
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_TRUE(app.calls().empty());
  EXPECT_EQ(log.text(), "");
}

TEST_F(TraySwitch, OpenWindowShowsIt) {
  click("tray:open-window");
  // Checked without a join, since the window is shown on the clicking thread.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"show"});
}

using TrayQuit = ActionsFixture;

TEST_F(TrayQuit, GoesAtOnceStopsTheVpnOnAWorkerThenExitsWithZero) {
  fake.state = "connected";
  auto& window = app.add_window("main");
  click("tray:quit");
  // Nothing waits on the clicking (main) thread: the window and the icon go, the stop runs on a worker.
  EXPECT_TRUE(app.state().quitting);
  EXPECT_TRUE(app.state().shutdown.stop_requested()) << "a core download in flight is cancelled";
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  // The 4000 ms limit is posted before the worker is spawned, so it already counts when the stop
  // begins.
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"remove_tray", "post_main:4000", "spawn:exit-stop"}));
  app.join_tasks();
  EXPECT_EQ(fake.calls, std::vector<std::string>{"stop"});
  app.run_main();
  // The time limit and the end of the stop can both ask to exit, yet only one exit results.
  EXPECT_EQ(app.count("exit:0"), 1);

  click("tray:quit");
  EXPECT_EQ(fake.count("stop"), 1);
  // The fake exit only records, so a second quit can be tried: it finds quitting set and exits
  // directly, with no second stop.
  EXPECT_EQ(app.count("exit:0"), 2);
  EXPECT_EQ(log.text(), "");
}

TEST_F(TrayQuit, AfterAnotherExitRequestOnlyExits) {
  app.state().quitting = true;
  click("tray:quit");
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(app.calls(), std::vector<std::string>{"exit:0"});
}

TEST_F(TrayQuit, AFailedStopIsLoggedAndTheQuitGoesOn) {
  fake.fail_stop = AppError::make("VPN_STOP_TIMEOUT", "timed out");
  click("tray:quit");
  app.join_tasks();
  app.run_main();
  EXPECT_EQ(app.count("exit:0"), 1);
  EXPECT_EQ(log.count("[tray] Failed to stop VPN before exit: AppError { code: \"VPN_STOP_TIMEOUT\""), 1);
  // This warning belongs to the time limit; a stop that failed in time must not cause it.
  EXPECT_EQ(log.count("may still be running"), 0);
}

TEST_F(TrayQuit, AStopThatOutlastsItsTimeIsGivenUpOn) {
  fake.hold_stop = true;
  click("tray:quit");
  // The fake main loop runs the time limit's task at once; the stop still waits for the service.
  app.run_main();
  EXPECT_EQ(app.count("exit:0"), 1);
  EXPECT_EQ(log.count("[tray] The VPN stop before exit did not end within 4000 ms; the core may still be running"), 1);

  // Lets the worker finish, so that the join below can return.
  fake.release_stop();
  app.join_tasks();
  app.run_main();
  EXPECT_EQ(app.count("exit:0"), 1) << "the late end of the stop exits nothing again";
  EXPECT_EQ(log.count("may still be running"), 1);
}

TEST_F(TrayQuit, WithoutAThreadForTheStopItExitsAtOnce) {
  app.fail_spawn = "Resource temporarily unavailable";
  click("tray:quit");
  // The exit happens within the click, before the main loop runs.
  EXPECT_EQ(app.count("exit:0"), 1);
  EXPECT_EQ(log.count("[tray] Failed to stop VPN before exit: AppError { code: \"TASK_SPAWN_FAILED\""), 1);
  // Runs the time limit left over from the click, which must neither exit again nor log.
  app.run_main();
  EXPECT_EQ(app.count("exit:0"), 1);
  EXPECT_EQ(log.count("may still be running"), 0);
}

}  // namespace
}  // namespace wexo::tray::actions
