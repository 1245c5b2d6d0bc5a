/*
 * Checks how the service's status replies become the program's VPN state, and how a stop of the
 * core is confirmed. The table tests feed JSON straight to the reading functions, with a callback
 * in place of the core's answer. The fixture tests go through HTTP to a fake service and a fake
 * core, so a probe first reads the service and then, if that reports a running core, asks the core
 * itself. The stop tests follow the path from the stop request through the wait on status replies
 * to the query of the service manager. Pauses are recorded by a fake clock, while request timeouts
 * run in real time.
 */
#include <gtest/gtest.h>

#include "control_api/endpoint.hpp"
#include "vpn_service/runtime_status.hpp"
#include "vpn_service/service_client.hpp"
#include "service_fixture.hpp"
#include "support/fake_core_api.hpp"
#include "support/log_capture.hpp"

namespace wexo::vpn_service {
namespace {

using wexo::testing::closed_port;
using wexo::testing::json_reply;
using wexo::testing::ScriptedReply;

// The whole text is compared, and it replaces any detail the service sent: in the table below
// "fine" is lost once the core does not answer.
constexpr const char* kNotControlled = "Windows VPN service runtime is not controlled by the current session.";

state::VpnStatus status(std::string s, std::optional<std::string> detail = std::nullopt,
                        std::optional<std::uint64_t> at = std::nullopt) {
  return state::VpnStatus{std::move(s), std::move(detail), at};
}

TEST(RuntimeStatusReading, RepliesToStatuses) {
  struct Case {
    const char* reply;
    bool core_answers;
    state::VpnStatus want;
  };
  // The state is trimmed but its case counts: " starting " is known, "Running" is not. A missing
  // state with running true reads as running, a blank one does not. A core that is not running is
  // "disconnected", or "error" if a detail is left after trimming. "starting" and "stopping" win
  // over the running flag, and "stopping" stays "connected" with its start time, even if the core
  // would not answer.
  const Case cases[] = {
      {R"({})", true, status("disconnected")},
      {R"([true])", true, status("disconnected")},
      {R"({"running":true})", true, status("connected")},
      {R"({"running":true,"startedAt":1700000000123})", false, status("error", kNotControlled)},
      {R"({"running":true,"state":"running","detail":"fine","startedAt":"1700000000123"})", false,
       status("error", kNotControlled)},
      {R"({"running":true,"state":"running","detail":" fine ","startedAt":"1700000000123"})", true,
       status("connected", "fine", 1700000000123)},
      {R"({"running":false})", true, status("disconnected")},
      {R"({"running":false,"detail":"  crashed  "})", true, status("error", "crashed")},
      {R"({"running":false,"detail":"   "})", true, status("disconnected")},
      {R"({"running":"true","state":"running"})", true, status("disconnected")},
      {R"({"running":1,"detail":"x"})", true, status("error", "x")},
      {R"({"running":true,"state":"  "})", true, status("disconnected")},
      {R"({"running":true,"state":" starting "})", true, status("connecting")},
      {R"({"running":false,"state":"starting","startedAt":5})", true, status("connecting")},
      {R"({"running":true,"state":"Running"})", true, status("disconnected")},
      {R"({"running":false,"state":"Running","detail":"d"})", true, status("error", "d")},
      {R"({"running":false,"state":"stopping","startedAt":77})", false, status("connected", std::nullopt, 77)},
      {R"({"running":true,"state":"error","detail":"bad"})", true, status("error", "bad")},
      {R"({"running":false,"state":"running"})", true, status("disconnected")},
  };
  for (const auto& c : cases) {
    // The callback stands for a request to the core, so one reply may cost at most one of them.
    int checks = 0;
    const auto got = report_from_reply(json::parse(c.reply), [&] {
      ++checks;
      return c.core_answers;
    }).status;
    EXPECT_EQ(got, c.want) << c.reply << " -> " << got.to_value().dump();
    EXPECT_LE(checks, 1);
  }
}

// Only a reply that names no process of the core says that it does not run; "error" (a core that does not
// answer this process, or a service state of that name) does not.
TEST(RuntimeStatusReading, ReportsTheProcess) {
  struct Case {
    const char* reply;
    bool process;
  };
  // Either sign is enough: running true with an unknown state, or a state that implies a process
  // although running is false. A detail alone, as in the "crashed" row, is no such sign.
  const Case cases[] = {
      {R"({})", false},
      {R"({"running":false,"state":"stopped"})", false},
      {R"({"running":false,"detail":"crashed"})", false},
      {R"({"running":true})", true},
      {R"({"running":true,"state":"Running"})", true},
      {R"({"running":false,"state":"starting"})", true},
      {R"({"running":false,"state":"stopping"})", true},
      {R"({"running":false,"state":"error","detail":"bad"})", true},
  };
  for (const auto& c : cases) {
    // The core never answers here, so the process flag has to come from the service's reply alone.
    EXPECT_EQ(report_from_reply(json::parse(c.reply), [] { return false; }).process, c.process) << c.reply;
  }
}

TEST(RuntimeStatusReading, StartedAt) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> ms;
  };
  // Numbers and numeric strings follow the same rules: fractions are cut off and negative values
  // refused, so "-0.5" gives nothing instead of 0, while "-0" is 0. A finite value that is too
  // large is capped, as 1e30 shows, but the string "1e400" is beyond a double and gives nothing.
  // "1e-400" is too small for one and becomes 0.
  const Case cases[] = {
      {"1700000000123", 1700000000123},      {R"("1700000000123")", 1700000000123},
      {R"(" 1700000000123.9 ")", 1700000000123}, {"1700000000123.9", 1700000000123},
      {"-1", std::nullopt},                  {R"("-1")", std::nullopt},
      {"-0.5", std::nullopt},                {R"("-0")", 0},
      {R"("1e3")", 1000},                    {"1e3", 1000},
      {R"("+7")", 7},                        {R"(".5")", 0},
      {R"("abc")", std::nullopt},            {R"("")", std::nullopt},
      {R"("inf")", std::nullopt},            {R"("NaN")", std::nullopt},
      {R"("0x10")", std::nullopt},           {R"("1e400")", std::nullopt},
      {R"("1e-400")", 0},                    {"1e30", UINT64_MAX},
      {"18446744073709551615", UINT64_MAX},  {"null", std::nullopt},
      {"true", std::nullopt},                {"[1]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(started_at_ms(json::parse(c.value)), c.ms) << c.value;
}

class RuntimeStatus : public wexo::testing::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    core.start();
    // The port is known only after the start. TearDown resets it, since the setting outlives this
    // fixture.
    control_api::testing::set_controller_port(static_cast<std::uint16_t>(core.port()));
  }
  void TearDown() override {
    control_api::testing::set_controller_port(0);
    ServiceFixture::TearDown();
  }
  // Built with the secret that the probe sends, so by default the core accepts it; the test below
  // scripts a 401 for the opposite case.
  wexo::testing::FakeCoreApi core{*control_api::control_api_secret()};
};

TEST_F(RuntimeStatus, ProbeConfirmsARunningCoreThroughItsControlApi) {
  service.running = true;
  auto got = probe_runtime_report();
  ASSERT_TRUE(got) << got.error().fmt_debug();
  EXPECT_EQ(got->status, status("connected", std::nullopt, 1'700'000'000'000));
  // One request, to the version endpoint, is all the proof the probe needs that the core belongs
  // to this program.
  ASSERT_EQ(core.targets(), std::vector<std::string>{"/version"});
  EXPECT_EQ(core.requests()[0].header("Authorization"), "Bearer " + *control_api::control_api_secret());

  // A core left by another process answers another secret.
  core.script("version", {json_reply(401, "{}")});
  got = probe_runtime_report();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, status("error", kNotControlled));

  // A core nobody listens for gives the same result as one that refuses the secret. Both are a
  // status and not a failed probe, because the service itself did answer.
  control_api::testing::set_controller_port(static_cast<std::uint16_t>(closed_port()));
  got = probe_runtime_report();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, status("error", kNotControlled));
}

TEST_F(RuntimeStatus, ProbeWithoutARunningCoreAsksNoCore) {
  auto got = probe_runtime_report();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, status("disconnected"));
  EXPECT_TRUE(core.targets().empty());

  // The service's error name becomes part of the code: "boom" turns into WINDOWS_SERVICE_BOOM.
  // Some names have a code of their own, as the failed stop further down shows.
  service.script("GET /v1/runtime/status", {json_reply(500, R"({"error":"boom"})")});
  got = probe_runtime_report();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "WINDOWS_SERVICE_BOOM");
}

TEST_F(RuntimeStatus, StopWaitTriesAndPauses) {
  struct Case {
    const char* what;
    std::vector<ScriptedReply> replies;
    bool stopped;
    std::size_t requests;
    std::vector<std::uint64_t> sleeps;
  };
  const auto running = json_reply(200, R"({"running":true})");
  // The flag decides and the state is ignored: running false ends the wait although the state says
  // "running".
  const auto stopped = json_reply(200, R"({"running":false,"state":"running"})");
  // Without a boolean flag the reply proves nothing, whatever its state says, so the wait goes on.
  const auto no_flag = json_reply(200, R"({"state":"stopped"})");
  const auto failed = json_reply(500, "{}");
  const Case cases[] = {
      {"stops at once", {stopped}, true, 1, {}},
      {"running, failed, then stopped", {running, failed, stopped}, true, 3, {500, 500}},
      {"always running", {running}, false, 8, std::vector<std::uint64_t>(7, 500)},
      {"never a boolean", {no_flag}, false, 8, {}},
      {"string flag", {json_reply(200, R"({"running":"false"})")}, false, 8, {}},
  };
  // The wait makes at most 8 tries. A reply of running true or a failed request is followed by 500
  // ms, except after the last try, hence 7 pauses. A reply without a boolean flag uses up a try
  // but brings no pause. A script with a single reply serves all 8 tries.
  for (const auto& c : cases) {
    service.clear_log();
    service.script("GET /v1/runtime/status", c.replies);
    // A new clock for each case, so pauses from earlier cases are not counted.
    wexo::testing::FakeClock k;
    EXPECT_EQ(wait_for_runtime_stop(k), c.stopped) << c.what;
    EXPECT_EQ(service.request_count(), c.requests) << c.what;
    EXPECT_EQ(k.sleeps(), c.sleeps) << c.what;
  }
}

TEST_F(RuntimeStatus, StopWaitGivesUpOnSlowReplies) {
  env.set(std::string(kRequestTimeoutVar), "150");
  service.script("GET /v1/runtime/status", {{.head_delay = std::chrono::milliseconds(2000)}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_runtime_stop(clock));
  // Eight tries cut off at 150 ms take about 1.2 seconds, whereas waiting out each 2-second reply
  // would take 16. The limit of 8 seconds lies between the two, with room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8 * 1000));
  // A timeout counts as a failed request and so is followed by a pause, which costs no real time
  // on the fake clock.
  EXPECT_EQ(clock.sleeps().size(), 7u);
}

TEST_F(RuntimeStatus, Stop) {
  using platform::ServiceState;
  // The reply says stopped: no status request.
  service.running = true;
  EXPECT_TRUE(stop_runtime(manager, clock));
  EXPECT_FALSE(service.running);
  EXPECT_EQ(service.requests().back().path, "/v1/runtime/stop");
  // The request has no body but must still state its length.
  EXPECT_EQ(service.requests().back().header("Content-Length"), "0");
  EXPECT_EQ(service.request_count(), 1u);

  // An empty reply starts the wait, which sees the core stopped.
  service.clear_log();
  // An empty body does not say whether the core stopped, so the status is read until it does. One
  // stop and two status reads make the 3 requests below.
  service.script("POST /v1/runtime/stop", {json_reply(200, "")});
  service.script("GET /v1/runtime/status", {json_reply(200, R"({"running":true})"), json_reply(200, R"({"running":false})")});
  EXPECT_TRUE(stop_runtime(manager, clock));
  EXPECT_EQ(service.request_count(), 3u);

  // The core keeps running.
  service.script("POST /v1/runtime/stop", {json_reply(200, R"({"running":true,"note":"x"})")});
  service.script("GET /v1/runtime/status", {json_reply(200, R"({"running":true})")});
  auto got = stop_runtime(manager, clock);
  ASSERT_FALSE(got);
  // The details carry the reply to the stop request, with its note, and not the last status reply.
  EXPECT_EQ(got.error(), AppError::make("VPN_STOP_TIMEOUT", "The Windows VPN service did not stop mihomo in time.",
                                        json{{"response", {{"running", true}, {"note", "x"}}}}));

  // A failed request after which the core is seen stopped.
  service.script("POST /v1/runtime/stop", {json_reply(500, R"({"error":"runtime_stop_failed"})")});
  service.script("GET /v1/runtime/status", {json_reply(200, R"({"running":false})")});
  EXPECT_TRUE(stop_runtime(manager, clock));
  // The service answered, if only with an error, so the service manager has nothing to add.
  EXPECT_TRUE(manager.calls().empty());

  // A failed request while the core keeps running is returned; the service manager is not asked.
  service.script("GET /v1/runtime/status", {json_reply(200, R"({"running":true})")});
  got = stop_runtime(manager, clock);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "VPN_STOP_FAILED");
  EXPECT_TRUE(manager.calls().empty());
}

TEST_F(RuntimeStatus, StopTimeoutWhileTheCoreRuns) {
  // The stop has a timeout of its own. Status reads are answered at once here, so the error can
  // only come from the stop request.
  env.set(std::string(kStopTimeoutVar), "150");
  service.script("POST /v1/runtime/stop", {{.head_delay = std::chrono::milliseconds(3000)}});
  service.script("GET /v1/runtime/status", {json_reply(200, R"({"running":true})")});
  auto got = stop_runtime(manager, clock);
  ASSERT_FALSE(got);
  // The wait also ends without success, but the caller gets the request's timeout and not
  // VPN_STOP_TIMEOUT, which is for a stop that was answered.
  EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_TIMEOUT");
  EXPECT_EQ((*got.error().details)["timeoutMs"], 150);
  EXPECT_TRUE(manager.calls().empty());
}

TEST_F(RuntimeStatus, UnreachableServiceAndTheServiceManager) {
  using platform::ServiceState;
  point_at(closed_port());
  // Not reported running: nothing to stop and nothing to wait for. Running: the wait runs, then the error.
  struct Case {
    ServiceState state;
    bool ok;
    std::size_t sleeps;
  };
  // Only a service reported as running turns the failed request into an error. An unknown state
  // passes as stopped, so a stop can succeed there without proof.
  for (const auto& c : {Case{ServiceState::stopped, true, 0}, Case{ServiceState::missing, true, 0},
                        Case{ServiceState::unknown, true, 0}, Case{ServiceState::running, false, 7}}) {
    wexo::testing::LogCapture log(kLogTarget);
    wexo::testing::FakeServiceManager m;
    wexo::testing::FakeClock k;
    m.states = {c.state};
    auto got = stop_runtime(m, k);
    EXPECT_EQ(got.has_value(), c.ok) << to_text(c.state);
    if (!got) {
      EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
    }
    // The manager is asked once in each case, and only queried: a stop never starts or stops the
    // service itself.
    EXPECT_EQ(m.calls(), std::vector<std::string>{"query:WexoVpnService"});
    // For the running service the full wait of 8 failed tries gives 7 pauses; the other states
    // return without waiting.
    EXPECT_EQ(k.sleeps(), std::vector<std::uint64_t>(c.sleeps, 500)) << to_text(c.state);
    // Success without contact with the service must leave a trace in the log, once. When the error
    // is returned, the line must be absent, since the stop was not taken as satisfied.
    EXPECT_EQ(log.count("[vpn] Windows VPN service is unreachable and not running; treating stop as already "
                        "satisfied: AppError { code: \"WINDOWS_VPN_SERVICE_UNREACHABLE\""),
              c.ok ? 1 : 0)
        << log.text();
  }
}

}  // namespace
}  // namespace wexo::vpn_service
