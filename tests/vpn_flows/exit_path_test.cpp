// Quitting stops the VPN once, on a worker, whatever holds the VPN lock at that moment; the main loop ends when
// that stop has ended, or once its time is up when the service does not answer.
#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "app/app.hpp"
#include "commands/vpn/errors.hpp"
#include "support/exit_path.hpp"
#include "support/hold.hpp"
#include "support/log_capture.hpp"
#include "tray/actions/actions.hpp"
#include "vpn_service/errors.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

TEST_F(VpnFlows, ExitWhileConnectedStopsTheCoreThenEndsTheLoopOnce) {
  ASSERT_TRUE(invoke("vpn:start"));
  app.clear_records();
  EXPECT_TRUE(exit_and_wait(app));
  EXPECT_TRUE(exit_and_wait(app)) << "a later request ends the loop at once";
  EXPECT_FALSE(service.running.load());
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(app.count("spawn:exit-stop"), 1);
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
  EXPECT_FALSE(app.state().vpnDesired.load());
}

TEST_F(VpnFlows, ExitWhileDisconnectedSendsNoStopButAppliesThePendingConfig) {
  std::filesystem::create_directories(work_file(""));
  std::ofstream(work_file("config.pending.yaml")) << "pending: 2\n";
  EXPECT_TRUE(exit_and_wait(app));
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u);
  EXPECT_TRUE(std::filesystem::exists(work_file("config.yaml")));
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

TEST_F(VpnFlows, ExitDuringAStartWaitsForItAndStopsTheCoreItStarted) {
  std::jthread exiting;
  std::atomic<bool> ended{false};
  service.on("POST", "/v1/runtime/start", [&](const httplib::Request&, httplib::Response& res) {
    // The start holds vpnOperationLock here; the exit path begins and its stop must wait, not deadlock.
    exiting = std::jthread([&] { app::on_exit_requested(app, [&] { ended = true; }); });
    while (!app.state().quitting.load()) std::this_thread::yield();
    service.running = true;
    res.set_content("{}", "application/json");
  });
  auto started = invoke("vpn:start");
  ASSERT_TRUE(started) << started.error().fmt_debug();
  exiting.join();
  app.join_tasks();
  app.run_main();
  EXPECT_TRUE(ended.load());
  EXPECT_FALSE(service.running.load());
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  // The start's own tray rebuild request may come before or after the exit path's removal.
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(status_states().back(), "disconnected");
}

// A start decided before the quit (its probe answered before the quit ended) or queued behind the quit's stop
// brings nothing up once the quit has stopped the VPN: it answers that the program is quitting.
struct StartAfterQuit {
  const char* name;
  bool connected;     // when the quit begins
  bool held_at_stop;  // held at the quit's stop request, else at the start's own probe
  std::function<std::string(FakeApp&)> start;  // the error code it ended with ("" for none)
  friend void PrintTo(const StartAfterQuit& c, std::ostream* out) { *out << c.name; }
};

class StartDecidedBeforeQuit : public VpnFlows, public ::testing::WithParamInterface<StartAfterQuit> {};

TEST_P(StartDecidedBeforeQuit, StartsNothingAfterTheQuitsStop) {
  const auto& c = GetParam();
  if (c.connected) {
    ASSERT_TRUE(invoke("vpn:start"));
  }
  const auto starts = service_calls("POST", "/v1/runtime/start");
  auto held = std::make_shared<Hold>();
  if (c.held_at_stop) {
    service.on("POST", "/v1/runtime/stop", [&](const httplib::Request&, httplib::Response& res) {
      held->pass();
      service.running = false;
      res.set_content(R"({"running":false})", "application/json");
    });
  } else {
    service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":false,"state":"stopped"})",
                                                            .hold = held}});
  }

  bool ended = false;
  std::string refused;
  std::jthread starting;
  if (c.held_at_stop) {
    app::on_exit_requested(app, [&] { ended = true; });
    ASSERT_TRUE(held->wait_arrived()) << "the quit's stop holds vpnOperationLock";
    starting = std::jthread([&] { refused = c.start(app); });
    held->open();
    app.join_tasks();
  } else {
    starting = std::jthread([&] { refused = c.start(app); });
    ASSERT_TRUE(held->wait_arrived()) << "the start is decided";
    service.script("GET /v1/runtime/status", {});
    app::on_exit_requested(app, [&] { ended = true; });
    app.join_tasks();
    held->open();
  }
  starting.join();
  app.run_main();

  EXPECT_TRUE(ended);
  EXPECT_EQ(refused, commands::vpn::errors::kStartCancelledCode);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), starts) << "a start request after the quit's stop";
  EXPECT_FALSE(service.running.load());
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  EXPECT_EQ(status_states().back(), "disconnected");
}

std::string page(FakeApp& app, std::string channel) {
  auto reply = commands::dispatch_ipc(app, state::IpcInvokeRequest{std::move(channel), nullptr});
  return reply ? "" : reply.error().code;
}

// What a tray click's task runs; it logs its failure.
std::string tray_toggle(FakeApp& app) {
  LogCapture log("wexo_lib::tray::actions");
  tray::actions::toggle_vpn_task(app, tray::actions::default_peers());
  const auto code = std::string(commands::vpn::errors::kStartCancelledCode);
  return log.count(code) == 1 ? code : log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartDecidedBeforeQuit,
    ::testing::Values(
        StartAfterQuit{"PageToggleHeldAtItsProbe", false, false, [](FakeApp& app) { return page(app, "vpn:toggle"); }},
        StartAfterQuit{"TrayConnectHeldAtItsProbe", false, false, tray_toggle},
        StartAfterQuit{"StartQueuedBehindTheQuitsStop", true, true, [](FakeApp& app) { return page(app, "vpn:start"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VpnFlows, ExitWhoseStopTimesOutStillEndsTheLoop) {
  LogCapture tray_log("wexo_lib::tray::actions");
  ASSERT_TRUE(invoke("vpn:start"));
  const auto connected = app.state().vpn_status();
  service.script("POST /v1/runtime/stop", {ScriptedReply{.body = R"({"running":true})"}});
  service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":true,"state":"running"})"}});
  app.clear_records();
  EXPECT_TRUE(exit_and_wait(app));
  EXPECT_EQ(app.state().vpn_status(), connected);
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_TRUE(app.events().empty());
  EXPECT_EQ(tray_log.count("[tray] Failed to stop VPN before exit: AppError { code: \"VPN_STOP_TIMEOUT\""), 1)
      << tray_log.text();
}

TEST_F(VpnFlows, ExitWithNoServiceInstalledEndsAtOnce) {
  LogCapture platform_log(vpn_service::kLogTarget);
  env.set(std::string(vpn_service::kEndpointVar), "http://127.0.0.1:" + std::to_string(closed_port()));
  manager.states = {platform::ServiceState::missing};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(exit_and_wait(app));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_TRUE(app.clock_.sleeps().empty()) << "no polling of the unreachable service";
  EXPECT_EQ(manager.calls(), std::vector<std::string>{"query:WexoVpnService"});
  EXPECT_EQ(platform_log.count("treating stop as already satisfied"), 1) << platform_log.text();
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

// A service that takes connections and never answers (short request limits, so the stop itself ends soon).
class HungService : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    ASSERT_TRUE(invoke("vpn:start"));
    env.set(std::string(vpn_service::kRequestTimeoutVar), "100");
    env.set(std::string(vpn_service::kStopTimeoutVar), "100");
    for (const char* route : {"GET /healthz", "GET /v1/runtime/status", "POST /v1/runtime/start",
                              "POST /v1/runtime/stop"}) {
      service.script(route, {ScriptedReply{.head_delay = std::chrono::seconds(60)}});
    }
    app.clear_records();
  }
};

TEST_F(HungService, ExitIsGivenUpOnWhenItsTimeIsUpAndTheWindowGoesAtOnce) {
  LogCapture tray_log("wexo_lib::tray::actions");
  auto& window = app.add_window("main");
  bool ended = false;
  app::on_exit_requested(app, [&] { ended = true; });
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  EXPECT_EQ(app.count("remove_tray"), 1);
  EXPECT_EQ(app.count("post_main:" + std::to_string(tray::actions::kExitStopLimitMs)), 1);
  // The fake main loop runs the time limit's task at once, while the stop still waits for the service.
  app.run_main();
  EXPECT_TRUE(ended);
  EXPECT_EQ(tray_log.count("the core may still be running"), 1) << tray_log.text();
  app.join_tasks();
}

TEST_F(HungService, DisconnectEndsInTheStopRequestsTimeoutError) {
  const auto t0 = std::chrono::steady_clock::now();
  auto stopped = invoke("vpn:stop");
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, vpn_service::errors::kTimeoutCode) << stopped.error().fmt_debug();
  // A probe (100 ms), the stop request (100 ms head, as long again for the body) and the stop wait's eight
  // status requests; the pauses between them are on the fake clock.
  EXPECT_LT(took, std::chrono::milliseconds(100 + 200 + 8 * 100 + 1500));
  EXPECT_EQ(app.state().vpn_status().state, "connected") << "a failed stop leaves the stored status";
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
