// Tray clicks through the program's own peers (VPN controller, selection) against the fake privileged
// service and the fake core control API.
#include <gtest/gtest.h>

#include "app/restore.hpp"
#include "support/log_capture.hpp"
#include "state/bridge_state.hpp"
#include "tray/actions/actions.hpp"
#include "vpn_flows/vpn_fixture.hpp"

namespace wexo::testing {
namespace {

// Each test clicks a menu id, waits for the app's tasks, and then looks at the service calls, the
// core's selections, the settings file and the captured log. The wait matters because a click can
// hand its work to a background task and return before it is done.
class TrayFlows : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    // A failed ASSERT in the base set-up just returns from that function, so it has to be asked
    // about here before the state is restored on top of it.
    if (HasFatalFailure()) return;
    // Loads the stored account and settings into the state, so that the clicks find nodes and a
    // selection.
    ASSERT_TRUE(app::restore_persisted_state(app));
  }

  void TearDown() override {
    // Tasks may still use what the base fixture tears down, so they are finished first.
    app.join_tasks();
    VpnFlows::TearDown();
  }

  void click(std::string_view id) { tray::actions::handle_tray_menu_event(app, id); }
  void connect() {
    // The toggle acts on the current state, so this connects just when the test starts
    // disconnected. The ASSERT below leaves this helper, not the test that called it.
    click("tray:toggle-vpn");
    app.join_tasks();
    ASSERT_EQ(app.state().vpn_status().state, "connected");
  }

  LogCapture log{"wexo_lib::tray::actions"};
};

TEST_F(TrayFlows, ToggleConnectsAndDisconnects) {
  connect();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 1u);
  EXPECT_TRUE(app.state().vpnDesired.load());

  click("tray:toggle-vpn");
  app.join_tasks();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_FALSE(app.state().trayToggleBusy.load());
  EXPECT_EQ(log.text(), "");
}

// The second click arrives while the first is still under way and is dropped: one task is spawned
// and one start sent, with no stop to undo it. The lock has to be released before join_tasks, or
// the task being joined could never finish.
TEST_F(TrayFlows, TwoQuickTogglesMakeOneOperation) {
  {
    // The first toggle's start cannot finish while the operation lock is held here.
    std::lock_guard hold(app.state().vpnOperationLock);
    click("tray:toggle-vpn");
    click("tray:toggle-vpn");
  }
  app.join_tasks();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 1u);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u);
  EXPECT_EQ(app.state().vpn_status().state, "connected");
  EXPECT_EQ(app.count("spawn:tray-toggle"), 1);
}

TEST_F(TrayFlows, ModeAndNodeSwitchesReachTheCore) {
  connect();
  // Connecting has already made selections of its own; this count lets the test cut them off and
  // compare what the two clicks added.
  const auto before = core->selections().size();
  click("tray:mode:mode.global");
  app.join_tasks();
  click("tray:node:9");
  app.join_tasks();
  const auto all = core->selections();
  const std::vector<FakeCoreApi::Selection> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  const std::vector<FakeCoreApi::Selection> expected = {
      {"PROXY", "Tokyo 1"}, {"FINAL", "PROXY"},  // global mode, node 7
      {"PROXY", "Oslo"},    {"FINAL", "PROXY"},  // node 9, still global
  };
  EXPECT_EQ(after, expected);
  const auto settings = json::parse(*app.read_file("settings.json"));
  EXPECT_EQ(settings["proxyMode"], "global");
  EXPECT_EQ(settings["selectedNodeId"], "9");
  EXPECT_EQ(log.text(), "");
}

// Node 42 is not in the tray's list, so the click fails before the core or the settings are
// touched, and node 7 stays selected.
TEST_F(TrayFlows, AVanishedNodeIsRefusedWithItsCode) {
  connect();
  const auto before = core->selections().size();
  click("tray:node:42");
  app.join_tasks();
  EXPECT_EQ(core->selections().size(), before);
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "7");
  EXPECT_EQ(log.count(R"([tray] Failed to switch node: AppError { code: "TRAY_NODE_NOT_FOUND")"), 1) << log.text();
}

TEST_F(TrayFlows, NodesTheConfigurationLeavesOutAreNeitherListedNorTaken) {
  app.write_file("account-cache.json",
                 account(json::array({node(7, " Tokyo 1 "), node(9, "Oslo"), node(11, " Oslo"),
                                      node(13, "Sock", "socks5")}))
                     .dump(2));
  ASSERT_TRUE(app::restore_persisted_state(app));
  EXPECT_EQ(app.state().trayNodes.get(),
            (std::vector<state::TrayNode>{{"7", " Tokyo 1 ", std::nullopt}, {"9", "Oslo", std::nullopt}}));

  // A menu built from an older node list still offers them: the selection refuses.
  connect();
  // Putting the two nodes into the list gets the clicks past the tray's own TRAY_NODE_NOT_FOUND
  // check, so that the refusal comes from the selection.
  app.state().trayNodes.set({{"11", " Oslo", std::nullopt}, {"13", "Sock", std::nullopt}});
  const auto before = core->selections().size();
  const auto settings = app.read_file("settings.json");
  click("tray:node:11");
  app.join_tasks();
  click("tray:node:13");
  app.join_tasks();
  EXPECT_EQ(core->selections().size(), before);
  EXPECT_EQ(app.read_file("settings.json"), settings);
  EXPECT_EQ(log.count(R"([tray] Failed to switch node: AppError { code: "NODE_NOT_SELECTABLE", message: )"
                      R"("The selected node is unavailable for this account", details: Some({"nodeId":"1)"),
            2)
      << log.text();
}

TEST_F(TrayFlows, QuitStopsTheVpnOnceAndExitsWithZero) {
  connect();
  // Drops what the app recorded while connecting, so the counts below belong to the quit clicks.
  app.clear_records();
  click("tray:quit");
  app.join_tasks();
  app.run_main();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  EXPECT_EQ(app.count("exit:0"), 1);
  click("tray:quit");
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u) << "the second quit stops nothing";
  EXPECT_EQ(app.count("remove_tray"), 1);
  // The second quit is checked without another join_tasks or run_main: with nothing left to stop,
  // its exit is recorded by the time the click returns.
  EXPECT_EQ(app.count("exit:0"), 2);
}

}  // namespace
}  // namespace wexo::testing
