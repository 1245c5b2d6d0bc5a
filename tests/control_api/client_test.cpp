/*
 * Drives the client of the mihomo control API against a local fake server and checks both sides of
 * the exchange: the request that arrived and the result or error the caller gets. The fixture
 * points the shared controller port at the server before each test. Tests queue a scripted reply
 * under a key such as "version" or "delay", call the client, then compare. Without a script the
 * fake gives its normal answer, which the success checks rely on.
 */
#include <gtest/gtest.h>

#include "control_api/client.hpp"
#include "control_api/endpoint.hpp"
#include "support/fake_core_api.hpp"

namespace wexo::control_api {
namespace {

using wexo::testing::ScriptedReply;

ScriptedReply reply(int status, std::string body, std::string type = "application/json") {
  return ScriptedReply{.status = status, .content_type = std::move(type), .body = std::move(body)};
}

class ControlClient : public ::testing::Test {
 protected:
  void SetUp() override {
    core.start();
    // The client functions take no port, so this override is what directs them to the fake. The
    // port is read after start(), once the server is up.
    testing::set_controller_port(static_cast<std::uint16_t>(core.port()));
  }
  // Sets the shared port back to 0, so a later test doesn't inherit that of a server which is
  // gone.
  void TearDown() override { testing::set_controller_port(0); }

  // Built with the same secret the client sends as its bearer token. With a different one the
  // calls would end in 401, as AnotherSecretIsRefused shows.
  wexo::testing::FakeCoreApi core{*control_api_secret()};
};

TEST_F(ControlClient, Probe) {
  EXPECT_TRUE(probe_version());
  EXPECT_EQ(core.requests().back().header("Authorization"), "Bearer " + *control_api_secret());
  core.script("version", {reply(503, "{}")});
  EXPECT_FALSE(probe_version());
  // The head comes after 2500 ms, 1000 ms past the limit, so the probe gives up first.
  core.script("version", {{.head_delay = std::chrono::milliseconds(2500)}});
  EXPECT_FALSE(probe_version());  // 1500 ms limit
  testing::set_controller_port(static_cast<std::uint16_t>(wexo::testing::closed_port()));
  EXPECT_FALSE(probe_version());
}

TEST_F(ControlClient, AnotherSecretIsRefused) {
  // A refused secret is still an answer: the call succeeds and carries status 401, which leaves
  // the judgement to the caller.
  auto got = request_with_secret("GET", "/version", std::nullopt, 1500, "other");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 401);
}

TEST_F(ControlClient, SelectsWithAnEncodedGroupName) {
  ASSERT_TRUE(select_proxy("PROXY", "节点 A"));
  ASSERT_TRUE(select_proxy("my group/x", "DIRECT"));
  // targets() holds the path as sent, with the space as %20 and the slash as %2F. Left raw, the
  // slash would split the group name into two path segments. selections() shows the decoded name.
  EXPECT_EQ(core.targets(), (std::vector<std::string>{"/proxies/PROXY", "/proxies/my%20group%2Fx"}));
  EXPECT_EQ(core.selections(), (std::vector<wexo::testing::FakeCoreApi::Selection>{{"PROXY", "节点 A"},
                                                                                  {"my group/x", "DIRECT"}}));
  const auto log = core.requests();
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(log[0].body), json({{"name", "节点 A"}}));

  // A refusal becomes an error whose details carry the group unencoded, and the body as the
  // received text rather than as parsed JSON.
  core.script("proxies", {reply(400, R"({"message":"not found"})")});
  auto got = select_proxy("my group/x", "B");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AppError::make("MIHOMO_SELECTOR_RESPONSE_ERROR", "mihomo proxy group selection failed",
                                        json{{"group", "my group/x"},
                                             {"outbound", "B"},
                                             {"status", 400},
                                             {"body", R"({"message":"not found"})"}}));

  // With nothing listening there is no status to report, so a different code separates this case
  // from a refusal by the server.
  testing::set_controller_port(static_cast<std::uint16_t>(wexo::testing::closed_port()));
  got = select_proxy("PROXY", "AUTO");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "MIHOMO_CONTROL_UNREACHABLE");
  EXPECT_EQ(got.error().message, "Cannot reach the mihomo control API");
  EXPECT_EQ((*got.error().details)["method"], "PUT");
}

TEST_F(ControlClient, TrafficTotals) {
  struct Case {
    const char* body;
    TrafficTotals want;
  };
  // Each total is read on its own and falls back to 0 unless it is a non-negative integer: 12.5,
  // 1e3, -1, the string "5" and null all give 0. The largest 64-bit value must survive exactly,
  // which a detour through double would lose. An array is valid JSON but has no totals, so it
  // gives zeros and not an error.
  const Case cases[] = {
      {R"({"uploadTotal":12,"downloadTotal":34,"connections":[]})", {12, 34}},
      {R"({})", {0, 0}},
      {R"({"uploadTotal":12.5,"downloadTotal":1e3})", {0, 0}},
      {R"({"uploadTotal":-1,"downloadTotal":"5"})", {0, 0}},
      {R"({"uploadTotal":18446744073709551615,"downloadTotal":null})", {UINT64_MAX, 0}},
      {R"([1,2])", {0, 0}},
  };
  for (const auto& c : cases) {
    core.script("connections", {reply(200, c.body)});
    auto got = traffic_totals();
    ASSERT_TRUE(got) << c.body;
    EXPECT_EQ(*got, c.want) << c.body;
  }
  core.script("connections", {reply(500, "boom")});
  auto got = traffic_totals();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AppError::make("MIHOMO_TRAFFIC_RESPONSE_ERROR", "mihomo traffic snapshot request failed",
                                        json{{"status", 500}}));
  // Text that isn't JSON is an error, unlike the wrongly typed values above. The wording of reason
  // is left open, so the check covers its type alone.
  core.script("connections", {reply(200, "{nope")});
  got = traffic_totals();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "MIHOMO_CONTROL_BAD_RESPONSE");
  EXPECT_EQ(got.error().message, "Failed to parse mihomo /connections response");
  EXPECT_TRUE((*got.error().details)["reason"].is_string());
}

TEST_F(ControlClient, GroupDelay) {
  auto got = test_group_delay("PROXY");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, json({{"A", 12}, {"B", 0}}));
  // The test URL is itself a query value, so its colon and slashes have to be encoded.
  EXPECT_EQ(core.targets().back(),
            "/group/PROXY/delay?url=https%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=5000");

  struct Case {
    ScriptedReply reply;
    AppError want;
  };
  // A latency result has to be an object. An array or a string parses as JSON, yet gets the same
  // code as unparsable text, with a different message.
  const Case cases[] = {
      {reply(200, "[1,2]"), AppError::make("MIHOMO_CONTROL_BAD_RESPONSE", "mihomo returned an invalid latency result")},
      {reply(200, "\"x\""), AppError::make("MIHOMO_CONTROL_BAD_RESPONSE", "mihomo returned an invalid latency result")},
      {reply(504, "timeout", "text/plain"),
       AppError::make("MIHOMO_DELAY_RESPONSE_ERROR", "mihomo group latency test failed",
                      json{{"group", "a b"}, {"status", 504}, {"body", "timeout"}})},
  };
  for (const auto& c : cases) {
    core.script("delay", {c.reply});
    EXPECT_EQ(test_group_delay("a b").error(), c.want) << c.reply.body;
  }
  core.script("delay", {reply(200, "{")});
  auto bad = test_group_delay("PROXY");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Failed to parse mihomo group latency response");
}

}  // namespace
}  // namespace wexo::control_api
