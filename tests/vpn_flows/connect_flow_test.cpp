// Connect, switch, read traffic and disconnect through the dispatcher, and every main way a start fails.
#include <atomic>
#include <fstream>
#include <thread>

#include "commands/vpn/mihomo_config.hpp"
#include "app/app.hpp"
#include "nodeapi/account.hpp"
#include "support/files.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

// Follows one whole session, with each step building on the last: the service, the core and the
// app's counters are not reset in between, so later expectations include earlier calls.
TEST_F(VpnFlows, ToggleConnectsSwitchesReadsTrafficAndDisconnectsApplyingThePendingConfig) {
  auto reply = app::ipc_invoke(app, R"({"request":{"channel":"vpn:toggle","payload":null}})");
  ASSERT_TRUE(reply);
  const auto envelope = json::parse(*reply);
  ASSERT_TRUE(envelope["ok"]) << *reply;
  EXPECT_EQ(envelope["data"], (json{{"connectedAtMs", service.started_at.load()}, {"detail", nullptr},
                                    {"state", "connected"}}));
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "connected"}));
  // PROXY holds the chosen node, and FINAL decides where the remaining traffic goes: DIRECT here,
  // and PROXY once the mode is global.
  EXPECT_EQ(core->selections(), (std::vector<FakeCoreApi::Selection>{{"PROXY", "Tokyo 1"}, {"FINAL", "DIRECT"}}))
      << "the group gets the name the configuration lists, without the blanks around it";
  EXPECT_TRUE(app.state().vpnDesired.load());
  EXPECT_TRUE(app.state().vpnActive.load());
  EXPECT_EQ(app.count("tray_refresh"), 1);
  const auto started_config = read_bytes(work_file("config.yaml"));
  EXPECT_NE(started_config.find("Tokyo 1"), std::string::npos);
  // A start ends by asking the service for its status, which is also where the connection time in
  // the reply comes from.
  EXPECT_EQ(service.requests().back().path, "/v1/runtime/status");

  auto switched = invoke("selection:set", json{{"mode", "global"}, {"nodeId", "9"}});
  ASSERT_TRUE(switched) << switched.error().fmt_debug();
  // The list is cumulative: the first two entries are from the start, the last two from this
  // switch.
  EXPECT_EQ(core->selections(), (std::vector<FakeCoreApi::Selection>{
                                    {"PROXY", "Tokyo 1"}, {"FINAL", "DIRECT"}, {"PROXY", "Oslo"}, {"FINAL", "PROXY"}}));

  core->upload = 1024;
  core->download = 4096;
  auto traffic = invoke("vpn:getTraffic");
  ASSERT_TRUE(traffic) << traffic.error().fmt_debug();
  // The clock is a fake and stands still between the reading and this line, so the timestamps can
  // be compared exactly. The same sample is returned to the caller and kept in the state.
  const state::TrafficSample sample{1024, 4096, app.clock_.now_millis()};
  EXPECT_EQ(*traffic, sample.to_value());
  EXPECT_EQ(app.state().traffic_sample(), sample);

  // An account refresh while connected leaves the running core's file alone.
  auto fresh = nodeapi::parse_me_response(account(json::array({node(11, "Lima")})).dump());
  ASSERT_TRUE(fresh) << fresh.error();
  {
    // The refresh is called with the account lock held, and the scope releases it before the
    // toggle below.
    std::lock_guard lock(app.state().accountLock);
    ASSERT_TRUE(commands::vpn::refresh_mihomo_config(app, *fresh, true));
  }
  // The new configuration waits in a file of its own, since the core was started from config.yaml
  // and goes on running with it.
  const auto pending = read_bytes(work_file("config.pending.yaml"));
  EXPECT_EQ(read_bytes(work_file("config.yaml")), started_config);

  // The same channel that connected now disconnects, because the core is running.
  auto stopped = invoke("vpn:toggle");
  ASSERT_TRUE(stopped) << stopped.error().fmt_debug();
  EXPECT_EQ((*stopped)["state"], "disconnected");
  EXPECT_FALSE(service.running.load());
  EXPECT_FALSE(app.state().vpnDesired.load());
  // Once the core has stopped, the pending file takes the place of config.yaml and is gone itself,
  // so the next start would use the new nodes.
  EXPECT_EQ(read_bytes(work_file("config.yaml")), pending);
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(status_states().back(), "disconnected");
  EXPECT_EQ(app.count("tray_refresh"), 3)
      << "selection:set and the second toggle each rebuild once; the cached account's nodes, offered once the core "
         "stopped, are those it ran";
}

TEST_F(VpnFlows, SelectedNodeThatCannotBeRenderedIsNotPutIntoThePROXYGroup) {
  // Node 7 is selected, but as a wireguard node it does not get into the configuration. The start
  // takes the next usable node, 9, and passes its name without the blanks: " Oslo " becomes
  // "Oslo".
  app.write_file("account-cache.json",
                 account(json::array({node(7, "Tokyo 1", "wireguard"), node(9, " Oslo ")})).dump());
  auto reply = invoke("vpn:start");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ(core->selections(), (std::vector<FakeCoreApi::Selection>{{"PROXY", "Oslo"}, {"FINAL", "DIRECT"}}));
}

TEST_F(VpnFlows, TwoStartsAtOnceRunOneAfterTheOther) {
  {
    std::jthread a([&] { EXPECT_TRUE(invoke("vpn:start")); });
    std::jthread b([&] { EXPECT_TRUE(invoke("vpn:start")); });
  }
  // Two full pairs in a row show that the second start waited for the first; overlapping starts
  // would give "connecting" twice in succession.
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "connected", "connecting", "connected"}));
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 2u) << "a running core is started again all the same";
}

TEST_F(VpnFlows, StartWithNoCoreWaitsForAnInstallationUnderWayAndStartsOnItsCore) {
  const auto binary = vpn_service::runtime_binary_path();
  std::filesystem::remove(binary);
  // Holding this lock plays the part of a running installation. It is taken before the thread
  // begins, so the start cannot slip past it, and it is a unique_lock because it is released
  // halfway through.
  std::unique_lock installing(app.state().runtimeEnsureLock);
  std::atomic<bool> done{false};
  std::jthread start([&] {
    EXPECT_TRUE(invoke("vpn:start"));
    done = true;
  });
  // A real pause, not one on the fake clock: it gives the other thread time to reach the lock, or
  // to fail if it did not wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load()) << "no MIHOMO_BINARY_NOT_FOUND while a core may be on its way";
  // The file has to be there before the lock is released, as the start looks for it right after.
  // The temporary stream closes at the end of the statement.
  std::ofstream(binary) << "core";
  installing.unlock();
  start.join();
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "connected"}));
}

TEST_F(VpnFlows, StartWithoutCachedAccountOrKeyAsksNoService) {
  std::filesystem::remove(app.file("account-cache.json"));
  auto reply = invoke("vpn:start");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "KEY_MISSING");
  // Only asked, once the start has failed, whether a core runs (the nodes offered follow the answer).
  for (const auto& r : service.requests()) EXPECT_EQ(r.method + " " + r.path, "GET /v1/runtime/status");
}

// One failing start: what is set up, and the code the reply carries.
struct StartFailure {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing; the fakes they
  // change come in as arguments.
  void (*arrange)(VpnFlows& f, FakeApp& app, FakeVpnService& service, FakeServiceManager& manager);
  const char* code;
  const char* message;
  // The toggle asks the service first and starts nothing when it cannot; these go through "vpn:start".
  const char* channel = "vpn:toggle";
};

class StartFailures : public VpnFlows, public ::testing::WithParamInterface<StartFailure> {
 public:
  // The lambdas in the table stand outside the class, so they reach kill_core() through this
  // public method.
  void kill() { kill_core(); }
};

const StartFailure kStartFailures[] = {
    {"no_account_no_key", [](VpnFlows&, FakeApp& app, FakeVpnService&, FakeServiceManager&) {
       std::filesystem::remove(app.file("account-cache.json"));
       std::filesystem::remove(app.file("config.json"));
     }, "KEY_MISSING", "No account key is stored"},
    {"disabled", [](VpnFlows&, FakeApp& app, FakeVpnService&, FakeServiceManager&) {
       app.write_file("account-cache.json", account(two_nodes(), 0).dump());
     }, "ACCOUNT_DISABLED", "The account key is disabled"},
    {"exhausted", [](VpnFlows&, FakeApp& app, FakeVpnService&, FakeServiceManager&) {
       // The second argument is 1, not 0 as in the row above, so the account is enabled and the
       // start gets as far as the quota.
       app.write_file("account-cache.json", account(two_nodes(), 1, 10, 0).dump());
     }, "TRAFFIC_EXHAUSTED", "The account traffic quota is exhausted"},
    {"only_pro_nodes_for_free_account", [](VpnFlows&, FakeApp& app, FakeVpnService&, FakeServiceManager&) {
       // Both nodes are marked as pro and the account is not, so no node is left to connect with.
       app.write_file("account-cache.json",
                      account(json::array({node(7, "A", "vless", true), node(8, "B", "vless", true)}), 1, 0, 0, false)
                          .dump());
       // Taken in as at start-up: none of its nodes is offered, no node chosen.
       EXPECT_TRUE(app::restore_persisted_state(app));
     }, "NO_AVAILABLE_NODES", "No available nodes can be used by this account"},
    {"service_missing", [](VpnFlows&, FakeApp&, FakeVpnService&, FakeServiceManager& manager) {
       // Points the program at a local port where nothing listens. The service manager then says
       // that the service is missing, which turns a plain connection failure into the "not
       // installed" error.
       const auto dead = "http://127.0.0.1:" + std::to_string(closed_port());
       ::setenv(std::string(vpn_service::kEndpointVar).c_str(), dead.c_str(), 1);
       manager.states = {platform::ServiceState::missing};
     }, "WINDOWS_VPN_SERVICE_MISSING",
     "The VPN privileged service is not installed. Please reinstall the application.", "vpn:start"},
    {"core_never_answers", [](VpnFlows& f, FakeApp&, FakeVpnService&, FakeServiceManager&) {
       // The cast holds because this table is used by StartFailures alone, so the fixture passed
       // in is one.
       static_cast<StartFailures&>(f).kill();
     }, "MIHOMO_CONTROL_UNREACHABLE", "Cannot reach mihomo control API after process start"},
};

TEST_P(StartFailures, ReportsTheErrorPublishesItAndKeepsTheRecords) {
  const auto& c = GetParam();
  c.arrange(*this, app, service, manager);
  // Taken after the row has set things up, so its own changes do not count. A file that the row
  // removed has to be still absent after the failed start.
  const auto before = std::vector{app.read_file("settings.json"), app.read_file("config.json"),
                                  app.read_file("account-cache.json")};

  auto reply = invoke(c.channel);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, c.code) << reply.error().fmt_debug();
  EXPECT_EQ(reply.error().message, c.message);
  // Even a failure found before the service is asked to start goes through "connecting" first, and
  // the error's message becomes the detail of the last event.
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "error"}));
  EXPECT_EQ(status_events().back()["detail"], c.message);
  EXPECT_EQ(app.state().vpn_status().state, "error");
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.count("tray_refresh"), 0) << "no rebuild after a failed toggle";
  EXPECT_EQ(before, (std::vector{app.read_file("settings.json"), app.read_file("config.json"),
                                 app.read_file("account-cache.json")}));
}

INSTANTIATE_TEST_SUITE_P(Main, StartFailures, ::testing::ValuesIn(kStartFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The core is started but does not answer on its control API. The start gives up after a fixed
// number of probes and stops the core, so that none is left running behind an error status.
TEST_F(VpnFlows, CoreThatNeverAnswersGetsTwentyProbesAndIsStoppedAgain) {
  kill_core();
  auto reply = invoke("vpn:start");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().details, (json{{"attempts", 20}}));
  std::vector<std::uint64_t> pauses;
  for (auto ms : app.clock_.sleeps()) {
    // The fake clock records all sleeps; 300 ms is the pause between two probes, and other lengths
    // are skipped.
    if (ms == 300) pauses.push_back(ms);
  }
  // Twenty probes have nineteen gaps between them: there is no pause after the last one.
  EXPECT_EQ(pauses.size(), 19u);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 1u);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_FALSE(service.running.load());
}

TEST_F(VpnFlows, FailedGroupSelectionStopsTheCoreAndReportsTheSelectionError) {
  // The core is already running when its control API refuses the selection, so the failed start
  // has to stop it again. The caller gets the selection's error, not the outcome of that stop.
  core->script("proxies", {ScriptedReply{.status = 500, .body = R"({"message":"boom"})"}});
  auto reply = invoke("vpn:start");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "MIHOMO_SELECTOR_RESPONSE_ERROR");
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_FALSE(service.running.load());
}

TEST_F(VpnFlows, StartWhoseFinalStatusRefreshFailsReportsItAndLeavesTheCoreRunning) {
  // Asked before config.yaml is written, nothing runs; then the core runs, then the status fails.
  service.script("GET /v1/runtime/status",
                 {ScriptedReply{.body = R"({"running":false,"state":"stopped"})"},
                  ScriptedReply{.body = R"({"running":true,"state":"running","startedAt":1700000000000})"},
                  ScriptedReply{.status = 503, .body = R"({"error":"busy","message":"Status is unavailable"})"}});
  auto reply = invoke("vpn:start");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "Status is unavailable");
  EXPECT_EQ(core->selections(), (std::vector<FakeCoreApi::Selection>{{"PROXY", "Tokyo 1"}, {"FINAL", "DIRECT"}}))
      << "the selection went through before the last refresh";
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "error"}));
  EXPECT_EQ(status_events().back()["detail"], "Status is unavailable");
  EXPECT_EQ(app.state().vpn_status().state, "error");
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_TRUE(app.state().vpnActive.load()) << "a later stop still sends its request";
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u);
  EXPECT_TRUE(service.running.load());
  EXPECT_EQ(app.count("tray_refresh"), 0) << "no rebuild after a failed start";
}

TEST_F(VpnFlows, StopTimeoutLeavesTheStatusAsItWasAndTheWishCleared) {
  ASSERT_TRUE(invoke("vpn:start"));
  const auto connected = app.state().vpn_status();
  const auto events_before = app.events().size();
  // The stop request and the status both keep saying that the core runs, so the wait for its end
  // runs out.
  service.script("POST /v1/runtime/stop", {ScriptedReply{.body = R"({"running":true})"}});
  service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":true,"state":"running"})"}});

  auto reply = invoke("vpn:stop");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "VPN_STOP_TIMEOUT");
  // The program does not claim to be disconnected while the core may still run. Just the wish to
  // be connected is dropped.
  EXPECT_EQ(app.state().vpn_status(), connected);
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.events().size(), events_before) << "a failed stop publishes nothing";
  EXPECT_EQ(app.count("tray_refresh"), 1) << "only the start's rebuild";
}

TEST_F(VpnFlows, StopWhenNothingRunsSendsNoStopButStillAppliesThePendingConfig) {
  // An empty name gives the work folder itself, which has to exist before the pending file can be
  // written, as no start has created it in this test.
  std::filesystem::create_directories(work_file(""));
  std::ofstream(work_file("config.pending.yaml")) << "pending: 1\n";
  auto reply = invoke("vpn:stop");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ((*reply)["state"], "disconnected");
  // The status shows that nothing runs, so the request is skipped; the steps after it, applying
  // the pending file and publishing "disconnected", are still taken.
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u);
  EXPECT_EQ(read_bytes(work_file("config.yaml")), "pending: 1\n");
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

// The program believes no core is active, which would make the request needless, and asks the
// service to be sure. The 503 leaves the question open, so the stop is sent; the second reply then
// confirms that the core has ended.
TEST_F(VpnFlows, StopBelievedUnneededStillSendsTheRequestWhenTheProbeFails) {
  service.running = true;  // a core the program does not know about
  service.script("GET /v1/runtime/status",
                 {ScriptedReply{.status = 503}, ScriptedReply{.body = R"({"running":false,"state":"stopped"})"}});
  ASSERT_FALSE(app.state().vpnActive.load());
  auto reply = invoke("vpn:stop");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_FALSE(service.running.load());
  EXPECT_EQ((*reply)["state"], "disconnected");
}

// The first scripted reply says that the core runs, so a stop is sent; the second, the closing
// status, fails. The stop still counts as done, and reply and event carry the "disconnected" kept
// in the state, without a detail or connection time.
TEST_F(VpnFlows, StopWhoseFinalProbeFailsPublishesTheStoredDisconnected) {
  ASSERT_TRUE(invoke("vpn:start"));
  service.script("GET /v1/runtime/status",
                 {ScriptedReply{.body = R"({"running":true,"state":"running"})"}, ScriptedReply{.status = 503}});
  auto reply = invoke("vpn:stop");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ(*reply, (json{{"connectedAtMs", nullptr}, {"detail", nullptr}, {"state", "disconnected"}}));
  EXPECT_EQ(status_events().back(), (json{{"state", "disconnected"}, {"detail", nullptr}, {"connectedAtMs", nullptr}}));
}

}  // namespace
}  // namespace wexo::testing
