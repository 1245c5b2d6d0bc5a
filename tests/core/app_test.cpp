/*
 * Runs the application's entry points (close, exit, set-up and IPC calls) and its bridge state on
 * a fake application that records calls, takes injected failures and keeps files in its own
 * folder. The set-up tests share one rule: a failing step doesn't keep the later ones from
 * running. Background tasks have to be joined before their effects are checked, and work posted to
 * the main thread waits for run_main().
 */
#include <gtest/gtest.h>

#include "lib/app.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"

namespace wexo {
namespace {
using testing::FakeApp;

TEST(CloseRequest, HidesUnlessQuittingOrCloseToTrayIsOff) {
  struct Case {
    const char* name;
    bool quitting;
    const char* settings;  // nullptr: no file
    bool hide;
  };
  // Quitting wins over the setting, even an unreadable one, since hiding the window would then
  // hold up the exit. Otherwise an unreadable file counts like a missing one, and the window
  // hides.
  const Case cases[] = {
      {"no settings: closeToTray defaults to true", false, nullptr, true},
      {"closeToTray true", false, R"({"closeToTray":true})", true},
      {"closeToTray false", false, R"({"closeToTray":false})", false},
      {"unreadable settings", false, "{", true},
      {"quitting", true, R"({"closeToTray":true})", false},
      {"quitting with unreadable settings", true, "{", false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    app.state().quitting = c.quitting;
    EXPECT_EQ(lib::hide_on_close(app), c.hide) << c.name;
  }
}

TEST(ExitRequest, RunsTheExitPathOnce) {
  FakeApp app;
  lib::on_exit_requested(app);
  // The second request must add nothing: the tray removal is counted once, while quitting stays
  // true.
  lib::on_exit_requested(app);
  EXPECT_TRUE(app.state().quitting);
  EXPECT_EQ(app.count("remove_tray"), 1);
}

TEST(Setup, StepsRunInOrderAndFailuresDoNotStopThem) {
  FakeApp app;
  // Two failures at once, in the settings file and the tray. The tray comes first among the
  // recorded calls, so its failure would cut off all the others if set-up stopped there.
  app.write_file("settings.json", "not json");
  app.fail_init_tray = AppError::make("TRAY_INITIALIZE_FAILED", "Failed to initialize tray icon");
  lib::setup_app(app);
  const auto calls = app.calls();
  // Guards front() and back(), which are undefined on an empty vector, and rules out one call
  // serving as both.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), "init_tray");
  EXPECT_EQ(calls.back(), "fit_main_window");
  EXPECT_EQ(app.state().trayMode.get(), "mode.smart") << "a broken settings file leaves the initial tray fields";
}

TEST(Setup, ABrokenRecordFileGivesOneWarningAndStartUpGoesOn) {
  struct Case {
    const char* name;
    const char* settings;  // nullptr: no file
    const char* cache;
    int warnings;
  };
  const Case cases[] = {
      {"no files", nullptr, nullptr, 0},
      {"broken settings", "{", nullptr, 1},
      {"broken account cache", R"({"proxyMode":"global"})", "[1,", 1},
  };
  for (const auto& c : cases) {
    // The capture has to exist before setup_app runs, or the warnings would be missed.
    testing::LogCapture log("wexo_lib");
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    if (c.cache) app.write_file("account-cache.json", c.cache);
    lib::setup_app(app);
    // Set-up also starts the account refresh and watchdog loops. They are asked to stop before the
    // join, which would otherwise wait for them.
    app.state().shutdown.request_stop();
    app.join_tasks();
    EXPECT_EQ(log.count("[data] Failed to restore persisted state: "), c.warnings) << c.name;
    EXPECT_EQ(app.count("fit_main_window"), 1) << c.name << ": the later steps still ran";
  }
}

TEST(Setup, LoopsThatGetNoThreadAreLoggedAndStartUpGoesOn) {
  testing::LogCapture log("wexo_lib");
  FakeApp app;
  // With this failure injected neither loop gets its thread. Each is reported on a line of its
  // own, so the first failure doesn't keep the second loop from being tried.
  app.fail_spawn = "Resource temporarily unavailable";
  lib::setup_app(app);
  // The searched text stops after the code, which leaves the error's message and details out of
  // the match.
  EXPECT_EQ(log.count("[data] Failed to start the scheduled account refresh: AppError { code: \"TASK_SPAWN_FAILED\""), 1);
  EXPECT_EQ(log.count("[vpn] Failed to start the VPN watchdog: AppError { code: \"TASK_SPAWN_FAILED\""), 1);
  EXPECT_EQ(app.count("fit_main_window"), 1);
}

TEST(IpcCall, RunsOnATaskAndAnswersOnTheMainThread) {
  struct Case {
    const char* name;
    std::optional<std::string> fail_spawn;
    const char* args;
    std::expected<std::string, std::string> answer;
  };
  // An unknown channel still yields an answer on the expected side, with ok false and the error
  // inside the envelope. Arguments without request don't form a call, so they go to the unexpected
  // side.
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
    std::vector<std::expected<std::string, std::string>> answers;
    // Answers are collected instead of overwriting one variable, so a double answer shows up in
    // the size check.
    lib::invoke_handler(app, c.args, [&](std::expected<std::string, std::string> a) { answers.push_back(std::move(a)); });
    // A call that gets a thread takes two steps: the task works out the answer, then run_main()
    // delivers it. Rejected arguments take this path too. Without a thread the answer is there
    // when invoke_handler returns, so neither step is needed.
    if (!c.fail_spawn) {
      app.join_tasks();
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
  // The id " 9 " loses its blanks on the way to the tray field. No file gives mode.split, unlike
  // the mode.smart that a broken file leaves.
  const Case cases[] = {
      {nullptr, "mode.split", std::nullopt},
      {R"({"proxyMode":"global"})", "mode.global", std::nullopt},
      {R"({"proxyMode":"smart","selectedNodeId":" 9 ","locale":"ru"})", "mode.smart", "9"},
  };
  for (const auto& c : cases) {
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    ASSERT_TRUE(state::restore_persisted_state(app));
    EXPECT_EQ(app.state().trayMode.get(), c.mode);
    EXPECT_EQ(app.state().traySelectedNodeId.get(), c.node);
  }
}

TEST(BridgeStateStatus, ConnectedStampAndTrafficResets) {
  FakeApp app;
  auto& s = app.state();
  // Non-zero counters make a later reset visible.
  s.set_traffic_sample({10, 20, 1});
  s.set_vpn_status("connected", std::nullopt);
  const auto first = s.vpn_status().connectedAtMs;
  ASSERT_TRUE(first);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 10u) << "connected leaves the sample alone";

  // A repeated connected status takes a new stamp, 5 ms later on the fake clock, instead of
  // keeping the first.
  app.clock_.advance(5);
  s.set_vpn_status("connected", std::nullopt);
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);

  s.set_traffic_sample({10, 20, 1});
  // reconnecting keeps the stamp but clears the counters. The zeroed sample carries the current
  // clock time, not 0.
  s.set_vpn_status("reconnecting", "probe failed");
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);
  EXPECT_EQ(s.traffic_sample(), (state::TrafficSample{0, 0, app.clock_.now_millis()}));

  // error drops the stamp, so a later reader can't take the connection as still running.
  s.set_vpn_status("error", "gone");
  EXPECT_FALSE(s.vpn_status().connectedAtMs);

  // Becoming active leaves the counters alone, and becoming inactive clears them.
  s.set_traffic_sample({1, 1, 1});
  s.set_vpn_active(true);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 1u);
  s.set_vpn_active(false);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 0u);
}

TEST(EventRecords, PayloadsAndChannelResults) {
  state::VpnStatus st;
  // write_json() keeps its own field order, state first, while to_value() gives a JSON value whose
  // dump sorts the keys. Empty optionals are written as null in both instead of being left out.
  EXPECT_EQ(st.write_json(), R"({"state":"disconnected","detail":null,"connectedAtMs":null})");
  EXPECT_EQ(st.to_value().dump(), R"({"connectedAtMs":null,"detail":null,"state":"disconnected"})");
  state::RuntimeProgress p{"downloading", 42, std::nullopt};
  EXPECT_EQ(p.write_json(), R"({"state":"downloading","progress":42,"detail":null})");
  // The mode is written here as plain global, without the "mode." prefix that the tray field uses.
  state::SelectionPayload sel{state::ProxyMode::global, std::nullopt};
  EXPECT_EQ(sel.write_json(), R"({"mode":"global","nodeId":null})");
}

}  // namespace
}  // namespace wexo
