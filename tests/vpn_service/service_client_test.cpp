/*
 * Checks the HTTP client for the privileged service by sending real requests to a scripted fake on
 * loopback and comparing both sides: what the fake logged, and the JSON value or structured error
 * the caller got. Settings travel through environment variables and are read on every call, so a
 * test changes one and the next request already follows it. Later tests cover time limits and
 * refused connections, then the readiness check, which joins health requests with a fake service
 * manager and a fake clock so that its waits cost no real time.
 */
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include <httplib.h>

#include "vpn_service/service_client.hpp"
#include "service_fixture.hpp"

namespace wexo::vpn_service {
namespace {

using wexo::testing::closed_port;
using wexo::testing::json_reply;
using wexo::testing::ScriptedReply;

// Adds nothing to the fixture but the suite name. The test framework builds a new object for each
// test, so request logs, scripts and manager calls start empty.
class ServiceClient : public wexo::testing::ServiceFixture {};

TEST_F(ServiceClient, SendsTheRoutesWithTheirHeaders) {
  // The path is given without a leading slash here, yet the fake must see it with one.
  ASSERT_TRUE(service_request("GET", "v1/runtime/status", std::nullopt, 5000));
  ASSERT_TRUE(service_request("POST", kStopPath, std::nullopt, 5000));
  ASSERT_TRUE(service_request("POST", kStartPath, json{{"configPath", "/x/config.yaml"}}, 5000));
  const auto log = service.requests();
  // Fatal on purpose: the indexing below would run past the end if a request were lost.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].path, "/v1/runtime/status");
  EXPECT_EQ(log[0].header("Authorization"), "Bearer s3cret");
  // A GET without a body carries neither content header, while a POST without a body still
  // announces a length of 0.
  EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(log[0].header("Content-Length"), std::nullopt);
  EXPECT_EQ(log[1].header("Content-Length"), "0");
  EXPECT_EQ(log[1].header("Content-Type"), std::nullopt);
  EXPECT_EQ(log[1].body, "");
  EXPECT_EQ(log[2].header("Content-Type"), "application/json");
  // Compared as parsed JSON, so key order and spacing in the sent text do not matter.
  EXPECT_EQ(json::parse(log[2].body), json({{"configPath", "/x/config.yaml"}}));
  // The start was sent after the stop, so the fake must end up running.
  EXPECT_TRUE(service.running);
}

TEST_F(ServiceClient, EndpointWithSlashesAndAPathWithoutOne) {
  // The base ends in two slashes and the path begins with none; the join must leave exactly one,
  // turning "/base//" and "v1/runtime/status" into "/base/v1/runtime/status".
  env.set(std::string(kEndpointVar), service.base_url() + "/base//");
  service.on("GET", "/base/v1/runtime/status", [](auto&, auto& res) { res.set_content("{}", "application/json"); });
  EXPECT_TRUE(service_request("GET", "v1/runtime/status", std::nullopt, 5000));
  EXPECT_EQ(service.requests().back().path, "/base/v1/runtime/status");
}

TEST_F(ServiceClient, NoSecretNoAuthorizationHeader) {
  // Both sides have to drop the secret that the fixture gave them. The data folder holds no secret
  // file at this point, so the client has no fallback and must leave the header out.
  env.unset(std::string(kSecretVar));
  service.require_secret(std::nullopt);
  EXPECT_TRUE(service_request("GET", kHealthPath, std::nullopt, 5000));
  EXPECT_EQ(service.requests().back().header("Authorization"), std::nullopt);
}

TEST_F(ServiceClient, SecretFromTheFileUnderProgramData) {
  env.unset(std::string(kSecretVar));
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // client reads it. The space and newline around the secret must not reach the header.
  std::ofstream(program_data / "Wexo" / "control.secret") << " file-secret\n";
  service.require_secret("file-secret");
  EXPECT_TRUE(service_healthy());
  EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer file-secret");
}

TEST_F(ServiceClient, ARejectedSecretIsAMappedFailure) {
  // The fake still expects the fixture's secret, so it refuses this one.
  env.set(std::string(kSecretVar), "wrong");
  auto reply = service_request("GET", kHealthPath, std::nullopt, 5000);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "WINDOWS_SERVICE_UNAUTHORIZED");
  // The health check reduces every failure to false; the error code is visible only through the
  // request itself.
  EXPECT_FALSE(service_healthy());
}

TEST_F(ServiceClient, SecretWithAControlCharacterIsRefusedBeforeSending) {
  // The literal is split because "b" is a hex digit: written as one piece, the escape would take
  // it in and no longer mean the byte 0x01.
  env.set(std::string(kSecretVar), "a\x01" "b");
  auto reply = service_request("GET", kHealthPath, std::nullopt, 5000);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
  // The code above is shared with a service that cannot be reached, so the empty log is what
  // proves that nothing was sent.
  EXPECT_EQ(service.request_count(), 0u);
}

TEST_F(ServiceClient, SuccessReplies) {
  struct Case {
    ScriptedReply reply;
    json want;
  };
  // A success reply is parsed only when its content type is JSON, whatever the letter case or
  // charset parameter; anything else gives an empty object, as does an empty or blank body. An
  // array is passed through as it is, and of two equal keys the last wins, so "a" becomes 2.
  const Case cases[] = {
      {json_reply(200, ""), json::object()},
      {json_reply(200, " \n "), json::object()},
      {{.status = 200, .content_type = "text/plain", .body = "not json"}, json::object()},
      {{.status = 204, .content_type = "text/plain", .body = ""}, json::object()},
      {{.status = 200, .content_type = "Application/JSON; charset=utf-8", .body = R"({"running":true})"},
       json{{"running", true}}},
      {json_reply(200, " [1,2] "), json{1, 2}},
      {json_reply(200, R"({"a":1,"a":2})"), json{{"a", 2}}},
  };
  for (const auto& c : cases) {
    service.script("GET /v1/runtime/status", {c.reply});
    auto got = service_request("GET", kStatusPath, std::nullopt, 5000);
    // The streamed text is evaluated only when the assertion fails, so the error is never read
    // from a successful result.
    ASSERT_TRUE(got) << c.reply.body << ": " << got.error().fmt_debug();
    EXPECT_EQ(*got, c.want) << c.reply.body;
  }
}

TEST_F(ServiceClient, InvalidJsonInASuccessReply) {
  service.script("GET /v1/runtime/status", {json_reply(200, "{oops")});
  auto got = service_request("GET", kStatusPath, std::nullopt, 5000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_RESPONSE_ERROR");
  EXPECT_EQ(got.error().message, "Windows VPN service returned invalid JSON.");
  const auto& d = *got.error().details;
  EXPECT_EQ(d["method"], "GET");
  EXPECT_EQ(d["url"], service.base_url() + "/v1/runtime/status");
  EXPECT_EQ(d["body"], "{oops");
  // The wording comes from the JSON parser, so only its type is checked.
  EXPECT_TRUE(d["reason"].is_string());
}

TEST_F(ServiceClient, FailureRepliesAreMapped) {
  struct Case {
    ScriptedReply reply;
    const char* code;
    const char* message;
  };
  // Expected wherever the reply has no usable message: missing, empty, not a string, or not in a
  // JSON body.
  const char* kDefault = "Windows VPN service request failed.";
  // Known error names map to fixed codes, and the match is case-sensitive: "runtime_not_running"
  // gives VPN_NOT_CONNECTED, but "Runtime_Not_Running" misses the map and is upper-cased behind
  // the WINDOWS_SERVICE_ prefix. Upper-casing leaves punctuation and digits alone, as
  // "disk-full.2" shows. An empty, missing or non-string name falls back to the general response
  // error. The message is chosen separately, so it survives even without a name.
  const Case cases[] = {
      {json_reply(409, R"({"error":"runtime_not_running","message":"Core is not running."})"), "VPN_NOT_CONNECTED",
       "Core is not running."},
      {json_reply(500, R"({"error":"runtime_stop_timeout","message":"slow"})"), "VPN_STOP_TIMEOUT", "slow"},
      {json_reply(500, R"({"error":"validation_error"})"), "WINDOWS_VPN_SERVICE_RESPONSE_ERROR", kDefault},
      {json_reply(500, R"({"error":"runtime_stop_failed"})"), "VPN_STOP_FAILED", kDefault},
      {json_reply(500, R"({"error":"runtime_start_failed"})"), "VPN_START_FAILED", kDefault},
      {json_reply(500, R"({"error":"runtime_job_assign_failed"})"), "VPN_START_FAILED", kDefault},
      {json_reply(502, R"({"error":"runtime_control_unreachable"})"), "MIHOMO_CONTROL_UNREACHABLE", kDefault},
      {json_reply(502, R"({"error":"runtime_control_invalid_json"})"), "MIHOMO_CONTROL_RESPONSE_ERROR", kDefault},
      {json_reply(502, R"({"error":"runtime_control_response_error"})"), "MIHOMO_CONTROL_RESPONSE_ERROR", kDefault},
      {json_reply(400, R"({"error":"Runtime_Not_Running"})"), "WINDOWS_SERVICE_RUNTIME_NOT_RUNNING", kDefault},
      {json_reply(507, R"({"error":"disk-full.2"})"), "WINDOWS_SERVICE_DISK-FULL.2", kDefault},
      {json_reply(500, R"({"error":"","message":""})"), "WINDOWS_VPN_SERVICE_RESPONSE_ERROR", kDefault},
      {json_reply(500, R"({"error":7,"message":8})"), "WINDOWS_VPN_SERVICE_RESPONSE_ERROR", kDefault},
      {json_reply(500, R"({"message":"only a message"})"), "WINDOWS_VPN_SERVICE_RESPONSE_ERROR", "only a message"},
      {{.status = 500, .content_type = "text/plain", .body = "boom"}, "WINDOWS_VPN_SERVICE_RESPONSE_ERROR", kDefault},
  };
  for (const auto& c : cases) {
    service.script("POST /v1/runtime/stop", {c.reply});
    auto got = service_request("POST", kStopPath, std::nullopt, 5000);
    ASSERT_FALSE(got) << c.reply.body;
    EXPECT_EQ(got.error().code, c.code) << c.reply.body;
    EXPECT_EQ(got.error().message, c.message) << c.reply.body;
    const auto& d = *got.error().details;
    EXPECT_EQ(d["method"], "POST");
    EXPECT_EQ(d["status"], c.reply.status);
    // The raw text is kept next to the parsed form, so a body that is not JSON can still be seen
    // by the caller.
    EXPECT_EQ(d["body"], c.reply.body);
    if (c.reply.content_type == "text/plain") {
      EXPECT_TRUE(d["serviceError"].is_null());
    } else {
      EXPECT_EQ(d["serviceError"], json::parse(c.reply.body));
    }
  }
}

TEST_F(ServiceClient, TimeLimits) {
  // Read back by request_timeout_ms() for both requests below.
  env.set(std::string(kRequestTimeoutVar), "200");
  using namespace std::chrono;

  service.script("GET /v1/runtime/status", {{.head_delay = milliseconds(3000)}});
  auto start = steady_clock::now();
  auto got = service_request("GET", kStatusPath, std::nullopt, request_timeout_ms());
  // The bound lies well above the 200 ms limit, to allow for a slow machine, and below the 3000 ms
  // delay, so a client that waited for the head would fail here.
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_TIMEOUT");
  EXPECT_EQ(got.error().message, "Windows VPN privileged service request timed out.");
  // The whole object is compared, so an extra key such as a reason would fail too.
  EXPECT_EQ(got.error().details,
            json({{"method", "GET"}, {"url", service.base_url() + "/v1/runtime/status"}, {"timeoutMs", 200}}));

  // A head in time and then a stalled body: the body counts as unreadable, so empty.
  service.script("GET /v1/runtime/status", {{.body = R"({"running":true,"pad":"xxxxxxxx"})",
                                             .body_stall = milliseconds(5000)}});
  start = steady_clock::now();
  got = service_request("GET", kStatusPath, std::nullopt, request_timeout_ms());
  // The body stalls for 5000 ms, so finishing within the bound shows that the limit covers reading
  // the body as well as the head.
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  ASSERT_TRUE(got) << got.error().fmt_debug();
  EXPECT_EQ(*got, json::object());
}

TEST_F(ServiceClient, UnreachableService) {
  const int port = closed_port();
  point_at(port);
  auto got = service_request("GET", kHealthPath, std::nullopt, 5000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
  EXPECT_EQ(got.error().message, "Cannot reach Windows VPN privileged service.");
  EXPECT_EQ((*got.error().details)["url"], "http://127.0.0.1:" + std::to_string(port) + "/healthz");
  // The text depends on the platform, so it only has to be present.
  EXPECT_FALSE((*got.error().details)["reason"].get<std::string>().empty());

  // The fixture has already cleared the host and port variables, so removing the endpoint leaves
  // the built-in address. The check relies on nothing answering there.
  env.unset(std::string(kEndpointVar));
  got = service_request("GET", kHealthPath, std::nullopt, 5000);
  ASSERT_FALSE(got);
  EXPECT_EQ((*got.error().details)["url"], "http://127.0.0.1:52931/healthz");

  // An endpoint that cannot be parsed is reported in the same way as a refused connection.
  env.set(std::string(kEndpointVar), "not a url");
  got = service_request("GET", kHealthPath, std::nullopt, 5000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
}

TEST_F(ServiceClient, ReadinessThroughTheServiceManager) {
  using platform::ServiceState;
  // Healthy: the service manager is not asked.
  EXPECT_TRUE(ensure_service_ready(manager, clock));
  EXPECT_TRUE(manager.calls().empty());

  // Unhealthy and stopped: started, then healthy at the third check.
  service.script("GET /healthz", {json_reply(503, "{}"), json_reply(503, "{}"), json_reply(503, "{}"),
                                  json_reply(200, "{}")});
  manager.states = {ServiceState::stopped};
  EXPECT_TRUE(ensure_service_ready(manager, clock));
  // The manager is queried once before the start and not again, since the service became healthy
  // during the wait.
  EXPECT_EQ(manager.calls(), (std::vector<std::string>{"query:WexoVpnService", "start:WexoVpnService"}));
  // The first 503 answers the check made before the query. The other three replies, 503, 503 and
  // 200, each follow a sleep, which makes three sleeps of 500 ms.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::uint64_t>{500, 500, 500}));
}

TEST_F(ServiceClient, ReadinessFailures) {
  using platform::ServiceState;
  // The padding must be gone in the calls and details below.
  env.set(std::string(kServiceNameVar), " Named ");
  // Every health check has to fail in all the cases, so the client is turned away from the
  // fixture's fake, which is listening.
  point_at(closed_port());
  struct Case {
    std::vector<ServiceState> states;
    const char* code;
    std::vector<std::string> calls;
    std::size_t sleeps;
    json details;
  };
  // The states answer successive queries. A missing service ends the attempt at once, without a
  // start or a sleep. A running one is not started but is still waited for, while stopped and
  // unknown both lead to a start. After eight sleeps a second query picks the error: missing keeps
  // its own code, and any other state listed here is reported in the details.
  const Case cases[] = {
      {{ServiceState::missing}, "WINDOWS_VPN_SERVICE_MISSING", {"query:Named"}, 0, {{"serviceName", "Named"}}},
      {{ServiceState::running, ServiceState::running}, "WINDOWS_VPN_SERVICE_START_FAILED",
       {"query:Named", "query:Named"}, 8, {{"serviceName", "Named"}, {"state", "running"}}},
      {{ServiceState::stopped, ServiceState::unknown}, "WINDOWS_VPN_SERVICE_START_FAILED",
       {"query:Named", "start:Named", "query:Named"}, 8, {{"serviceName", "Named"}, {"state", "unknown"}}},
      {{ServiceState::unknown, ServiceState::missing}, "WINDOWS_VPN_SERVICE_MISSING",
       {"query:Named", "start:Named", "query:Named"}, 8, {{"serviceName", "Named"}}},
  };
  for (const auto& c : cases) {
    // Calls and sleeps accumulate, so each case needs its own pair.
    wexo::testing::FakeServiceManager m;
    wexo::testing::FakeClock k;
    m.states = c.states;
    // The start reports failure, yet the wait still runs in full and the second query decides the
    // error.
    m.start_result = false;  // ignored
    auto got = ensure_service_ready(m, k);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, c.code);
    EXPECT_EQ(got.error().details, c.details);
    EXPECT_EQ(m.calls(), c.calls);
    EXPECT_EQ(k.sleeps().size(), c.sleeps);
  }
}

}  // namespace
}  // namespace wexo::vpn_service
