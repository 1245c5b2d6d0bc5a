// Tray clicks through the program's own peers (VPN controller, selection) against the fake privileged
// service and the fake core control API.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "commands/vpn/runtime_calls.hpp"
#include "control_api/endpoint.hpp"
#include "log_capture.hpp"
#include "platform/windows/service_settings.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "support/fake_core_api.hpp"
#include "support/fake_service_manager.hpp"
#include "support/fake_vpn_service.hpp"
#include "tray/actions/actions.hpp"

namespace wexo::testing {
namespace {

constexpr const char* kServiceSecret = "tray-flow-service-secret";

json node(std::int64_t id, std::string name) {
  return json{{"node_id", id}, {"node_name", std::move(name)}, {"node_type", "vless"},
              {"connect_add", "198.51.100.7"}, {"node_port", 443}};
}

class TrayFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    service.require_secret(kServiceSecret);
    auto secret = control_api::control_api_secret();
    ASSERT_TRUE(secret);
    core = std::make_unique<FakeCoreApi>(*secret);
    core->start();
    control_api::testing::set_controller_port(static_cast<std::uint16_t>(core->port()));
    commands::vpn::testing::use_service_manager(&manager);
    manager.states = {platform::ServiceState::running};
    ::setenv(std::string(platform::windows::kEndpointVar).c_str(), service.base_url().c_str(), 1);
    ::setenv(std::string(platform::windows::kSecretVar).c_str(), kServiceSecret, 1);
    ::setenv("ProgramData", app.program_data_dir().c_str(), 1);
    const auto binary = platform::windows::runtime_binary_path();
    std::filesystem::create_directories(binary.parent_path());
    std::ofstream(binary) << "core";

    const json account = {{"uuid", "0f8c9a52-7d1e-4c3b-9a51-2b6f8e4d1c70"},
                          {"enable", 1},
                          {"pro", true},
                          {"traffic", {{"used", 0}, {"total", 0}, {"remaining", 0}}},
                          {"nodes", json::array({node(7, " Tokyo 1 "), node(9, "Oslo")})}};
    app.write_file("account-cache.json", account.dump(2));
    app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");
    ASSERT_TRUE(state::restore_persisted_state(app));
  }

  void TearDown() override {
    app.join_tasks();
    commands::vpn::testing::use_service_manager(nullptr);
    control_api::testing::set_controller_port(0);
    for (auto var : {platform::windows::kEndpointVar, platform::windows::kSecretVar}) {
      ::unsetenv(std::string(var).c_str());
    }
    ::unsetenv("ProgramData");
  }

  void click(std::string_view id) { tray::actions::handle_tray_menu_event(app, id); }
  std::size_t service_calls(std::string_view method, std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == method && r.path == path;
    return n;
  }
  void connect() {
    click("tray:toggle-vpn");
    app.join_tasks();
    ASSERT_EQ(app.state().vpn_status().state, "connected");
  }

  FakeApp app;
  FakeVpnService service;
  std::unique_ptr<FakeCoreApi> core;
  FakeServiceManager manager;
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

TEST_F(TrayFlows, AVanishedNodeIsRefusedWithItsCode) {
  connect();
  const auto before = core->selections().size();
  click("tray:node:42");
  app.join_tasks();
  EXPECT_EQ(core->selections().size(), before);
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "7");
  EXPECT_EQ(log.count(R"([tray] Failed to switch node: AppError { code: "TRAY_NODE_NOT_FOUND")"), 1) << log.text();
}

TEST_F(TrayFlows, QuitStopsTheVpnOnceAndExitsWithZero) {
  connect();
  app.clear_records();
  click("tray:quit");
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  click("tray:quit");
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u) << "the second quit stops nothing";
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"remove_tray", "exit:0", "exit:0"}));
}

}  // namespace
}  // namespace wexo::testing
