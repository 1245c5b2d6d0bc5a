// Quitting stops the VPN once, before the tray goes, whatever holds the VPN lock at that moment.
#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "app/app.hpp"
#include "support/log_capture.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

TEST_F(VpnFlows, ExitWhileConnectedStopsTheCoreThenRemovesTheTrayOnce) {
  ASSERT_TRUE(invoke("vpn:start"));
  app.clear_records();
  app::on_exit_requested(app);
  app::on_exit_requested(app);
  EXPECT_FALSE(service.running.load());
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"remove_tray"}));
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
  EXPECT_FALSE(app.state().vpnDesired.load());
}

TEST_F(VpnFlows, ExitWhileDisconnectedSendsNoStopButAppliesThePendingConfig) {
  std::filesystem::create_directories(work_file(""));
  std::ofstream(work_file("config.pending.yaml")) << "pending: 2\n";
  app::on_exit_requested(app);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u);
  EXPECT_TRUE(std::filesystem::exists(work_file("config.yaml")));
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

TEST_F(VpnFlows, ExitDuringAStartWaitsForItAndStopsTheCoreItStarted) {
  std::jthread exiting;
  service.on("POST", "/v1/runtime/start", [&](const httplib::Request&, httplib::Response& res) {
    // The start holds vpnOperationLock here; the exit path begins and must wait, not deadlock.
    exiting = std::jthread([&] { app::on_exit_requested(app); });
    while (!app.state().quitting.load()) std::this_thread::yield();
    service.running = true;
    res.set_content("{}", "application/json");
  });
  auto started = invoke("vpn:start");
  ASSERT_TRUE(started) << started.error().fmt_debug();
  exiting.join();
  EXPECT_FALSE(service.running.load());
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  // The start's own tray rebuild request may come before or after the exit path's removal.
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(status_states().back(), "disconnected");
}

TEST_F(VpnFlows, ExitWhoseStopTimesOutStillRemovesTheTray) {
  ASSERT_TRUE(invoke("vpn:start"));
  const auto connected = app.state().vpn_status();
  service.script("POST /v1/runtime/stop", {ScriptedReply{.body = R"({"running":true})"}});
  service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":true,"state":"running"})"}});
  app.clear_records();
  app::on_exit_requested(app);
  EXPECT_EQ(app.state().vpn_status(), connected);
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"remove_tray"}));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(VpnFlows, ExitWithNoServiceInstalledEndsAtOnce) {
  LogCapture platform_log(vpn_service::kLogTarget);
  env.set(std::string(vpn_service::kEndpointVar), "http://127.0.0.1:" + std::to_string(closed_port()));
  manager.states = {platform::ServiceState::missing};
  const auto t0 = std::chrono::steady_clock::now();
  app::on_exit_requested(app);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_TRUE(app.clock_.sleeps().empty()) << "no polling of the unreachable service";
  EXPECT_EQ(manager.calls(), std::vector<std::string>{"query:WexoVpnService"});
  EXPECT_EQ(platform_log.count("treating stop as already satisfied"), 1) << platform_log.text();
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"remove_tray"}));
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

TEST_F(VpnFlows, SetupSpawnsTheWatchdogWhichEndsOnShutdown) {
  app::setup_app(app);
  const auto calls = app.calls();
  const auto at = std::find(calls.begin(), calls.end(), "spawn:vpn-watchdog");
  ASSERT_NE(at, calls.end());
  EXPECT_LT(at - calls.begin(), std::find(calls.begin(), calls.end(), "fit_main_window") - calls.begin());
  app.state().shutdown.request_stop();
  app.join_tasks();
}

}  // namespace
}  // namespace wexo::testing
