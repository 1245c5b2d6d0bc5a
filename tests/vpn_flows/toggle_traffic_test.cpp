// The toggle's decision when the service cannot be asked, and the traffic counters outside "connected".
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

// With this set-up a status probe cannot reach the service and the service manager reports it
// missing, so what the toggle does rests on the state each test stores beforehand.
class ToggleWithoutService : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    // This has to come after the base SetUp, which points the same variable at the fake service
    // and would undo it.
    const auto dead = "http://127.0.0.1:" + std::to_string(closed_port());
    ::setenv(std::string(vpn_service::kEndpointVar).c_str(), dead.c_str(), 1);
    manager.states = {platform::ServiceState::missing};
  }
};

TEST_F(ToggleWithoutService, VpnBelievedActiveIsStopped) {
  app.state().set_vpn_active(true);
  app.state().set_vpn_status("connected", std::nullopt);
  auto reply = invoke("vpn:toggle");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ((*reply)["state"], "disconnected") << "a missing service counts as stopped";
  EXPECT_FALSE(app.state().vpnActive.load());
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected"}));
}

TEST_F(ToggleWithoutService, StoredActiveStateAloneAlsoMeansStop) {
  // Here set_vpn_active is not called: the stored "reconnecting" has to be enough for the toggle
  // to choose a stop.
  app.state().set_vpn_status("reconnecting", std::nullopt);
  auto reply = invoke("vpn:toggle");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ((*reply)["state"], "disconnected");
}

TEST_F(ToggleWithoutService, InactiveVpnGetsTheProbeErrorAndNoStart) {
  auto reply = invoke("vpn:toggle");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
  // An empty list also rules out a "connecting" published before the probe failed.
  EXPECT_TRUE(status_states().empty());
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_EQ(app.count("tray_refresh"), 0);
}

TEST_F(VpnFlows, ToggleWhileTheCoreIsStartingStopsIt) {
  service.running = true;
  // The first reply has to be trimmed to read as a core that is starting; the second reports the
  // core stopped to a status read that follows.
  service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":true,"state":" starting "})"},
                                            ScriptedReply{.body = R"({"running":false,"state":"stopped"})"}});
  auto reply = invoke("vpn:toggle");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 0u);
}

TEST_F(VpnFlows, TrafficOutsideConnectedIsZeroAndDoesNotAskTheCore) {
  service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":true,"state":"starting"})"}});
  // The old sample is not zero, so a poll that left it in place would fail the comparisons below.
  app.state().set_traffic_sample({5, 6, 1});
  auto reply = invoke("vpn:getTraffic", json{{"ignored", true}});
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  const state::TrafficSample zero{0, 0, app.clock_.now_millis()};
  EXPECT_EQ(*reply, zero.to_value());
  EXPECT_EQ(app.state().traffic_sample(), zero);
  EXPECT_EQ(core_calls("/connections"), 0u);
}

TEST_F(VpnFlows, TrafficFailuresKeepTheLastSample) {
  ASSERT_TRUE(invoke("vpn:start"));
  // Set after the start, and stamped 1: a failed poll that stored zeros or a fresh time would
  // differ from it.
  const state::TrafficSample kept{5, 6, 1};
  app.state().set_traffic_sample(kept);
  core->script("connections", {ScriptedReply{.status = 401}});
  auto refused = invoke("vpn:getTraffic");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MIHOMO_TRAFFIC_RESPONSE_ERROR");
  EXPECT_EQ(refused.error().details, (json{{"status", 401}}));

  ::setenv(std::string(vpn_service::kEndpointVar).c_str(),
           ("http://127.0.0.1:" + std::to_string(closed_port())).c_str(), 1);
  // The core still listens, so this error comes from asking the service for its status, before any
  // traffic is read.
  auto unreachable = invoke("vpn:getTraffic");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
  EXPECT_EQ(app.state().traffic_sample(), kept);
}

TEST_F(VpnFlows, GetStatusPublishesWhatTheServiceReports) {
  // The flag is set without a start, so the program can learn of the running core only through
  // this status read.
  service.running = true;
  auto reply = invoke("vpn:getStatus", "any payload");
  ASSERT_TRUE(reply) << reply.error().fmt_debug();
  EXPECT_EQ((*reply)["state"], "connected");
  EXPECT_TRUE(app.state().vpnActive.load());
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connected"}));
}

}  // namespace
}  // namespace wexo::testing
