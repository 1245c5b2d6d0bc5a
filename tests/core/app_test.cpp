#include <gtest/gtest.h>

#include "lib/app.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "support/log_capture.hpp"

namespace wexo {
namespace {
using testing::FakeApp;

TEST(CloseRequest, HidesToTheTrayIconMinimizesWithoutOneAndClosesWhenQuittingOrCloseToTrayIsOff) {
  using lib::CloseAction;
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
    app.state().trayIconShown = c.icon_shown;
    EXPECT_EQ(lib::close_action(app), c.action) << c.name;
  }
}

TEST(ExitRequest, RunsTheExitPathOnce) {
  FakeApp app;
  lib::on_exit_requested(app);
  lib::on_exit_requested(app);
  EXPECT_TRUE(app.state().quitting);
  EXPECT_EQ(app.count("remove_tray"), 1);
}

TEST(Setup, StepsRunInOrderAndFailuresDoNotStopThem) {
  FakeApp app;
  app.write_file("settings.json", "not json");
  app.fail_init_tray = AppError::make("TRAY_INITIALIZE_FAILED", "Failed to initialize tray icon");
  lib::setup_app(app);
  const auto calls = app.calls();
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
    testing::LogCapture log("wexo_lib");
    FakeApp app;
    if (c.settings) app.write_file("settings.json", c.settings);
    if (c.cache) app.write_file("account-cache.json", c.cache);
    lib::setup_app(app);
    app.state().shutdown.request_stop();
    app.join_tasks();
    EXPECT_EQ(log.count("[data] Failed to restore persisted state: "), c.warnings) << c.name;
    EXPECT_EQ(app.count("fit_main_window"), 1) << c.name << ": the later steps still ran";
  }
}

TEST(Setup, RestoresTrayFieldsFromSettings) {
  struct Case {
    const char* settings;
    const char* mode;
    std::optional<std::string> node;
  };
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
  s.set_traffic_sample({10, 20, 1});
  s.set_vpn_status("connected", std::nullopt);
  const auto first = s.vpn_status().connectedAtMs;
  ASSERT_TRUE(first);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 10u) << "connected leaves the sample alone";

  app.clock_.advance(5);
  s.set_vpn_status("connected", std::nullopt);
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);

  s.set_traffic_sample({10, 20, 1});
  s.set_vpn_status("reconnecting", "probe failed");
  EXPECT_EQ(s.vpn_status().connectedAtMs, *first + 5);
  EXPECT_EQ(s.traffic_sample(), (state::TrafficSample{0, 0, app.clock_.now_millis()}));

  s.set_vpn_status("error", "gone");
  EXPECT_FALSE(s.vpn_status().connectedAtMs);

  s.set_traffic_sample({1, 1, 1});
  s.set_vpn_active(true);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 1u);
  s.set_vpn_active(false);
  EXPECT_EQ(s.traffic_sample().uploadTotal, 0u);
}

TEST(EventRecords, PayloadsAndChannelResults) {
  state::VpnStatus st;
  EXPECT_EQ(st.write_json(), R"({"state":"disconnected","detail":null,"connectedAtMs":null})");
  EXPECT_EQ(st.to_value().dump(), R"({"connectedAtMs":null,"detail":null,"state":"disconnected"})");
  state::RuntimeProgress p{"downloading", 42, std::nullopt};
  EXPECT_EQ(p.write_json(), R"({"state":"downloading","progress":42,"detail":null})");
  state::SelectionPayload sel{state::ProxyMode::global, std::nullopt};
  EXPECT_EQ(sel.write_json(), R"({"mode":"global","nodeId":null})");
}

}  // namespace
}  // namespace wexo
