/*
 * Drives three channels that hand out web links and the node latency test, through fake account,
 * VPN and core services whose answers each test scripts. A link call reads the stored key, asks
 * the account service, and returns a trimmed https URL or an error naming the action. A latency
 * call first needs a connected state, then a cached account, then the core's answer, and matches
 * the measured delays to nodes by trimmed name. The fixture's state carries over within a test, so
 * the steps run from nothing stored towards a full setup.
 */
#include <gtest/gtest.h>

#include "account_flows/flow_fixture.hpp"
#include "commands/account/channels.hpp"
#include "commands/selection/tier_filter.hpp"

namespace wexo {
namespace {
using testing::account_json;
using testing::account_record;
using testing::AccountFlows;
using testing::node_json;
using Reply = testing::FakeAccountService::Reply;

TEST_F(AccountFlows, LinkChannels) {
  const std::pair<const char*, const char*> channels[] = {{"account:getBuyProUrl", "get_buypro_url"},
                                                          {"account:getResetUrl", "get_reset_url"},
                                                          {"account:getActivateUrl", "get_activate_url"}};
  for (const auto& [channel, action] : channels) {
    const auto missing = invoke(channel);
    ASSERT_FALSE(missing) << channel;
    EXPECT_EQ(missing.error(), AppError::make("KEY_MISSING", "No account key is stored"));
  }
  // Zero requests over three calls shows that the key is checked before the network is touched.
  EXPECT_EQ(accounts.request_count(), 0u);

  store_key("k1");
  struct Case {
    const char* body;
    std::optional<std::string> url;  // nullopt: NODE_API_MALFORMED_RESPONSE {action}
  };
  // The first body shows the blanks around a URL being trimmed; a URL of blanks only, plain http
  // and a script scheme are refused even though the JSON itself is well formed.
  const Case cases[] = {
      {R"({"url":"  https://pay.example/x?a=1 "})", "https://pay.example/x?a=1"},
      {R"({"url":"   "})", std::nullopt},
      {R"({"url":"http://pay.example/"})", std::nullopt},
      {R"j({"url":"javascript:alert(1)"})j", std::nullopt},
  };
  for (const auto& [channel, action] : channels) {
    for (const auto& c : cases) {
      accounts.reply_json(action, c.body);
      // Taken after the reply is scripted and before the call, so the later comparison shows that
      // asking for a link writes nothing to disk, on success or failure.
      const auto before = files();
      const auto result = invoke(channel);
      EXPECT_EQ(accounts.requests().back().query, std::string("act=") + action + "&key=k1");
      EXPECT_EQ(files(), before);
      if (c.url) {
        EXPECT_EQ(result, json({{"url", *c.url}})) << channel << " " << c.body;
      } else {
        ASSERT_FALSE(result) << channel << " " << c.body;
        EXPECT_EQ(result.error().code, "NODE_API_MALFORMED_RESPONSE");
        EXPECT_EQ(result.error().details, json({{"action", action}}));
      }
    }
  }
  // The empty body would not parse as JSON, so KEY_INVALID here means that the 403 status decides
  // before the body is read.
  accounts.reply("get_reset_url", Reply{403, ""});
  EXPECT_EQ(invoke("account:getResetUrl").error().code, "KEY_INVALID");
}

// Node names are trimmed before the lookup but delay keys are not: "Tokyo " finds "Tokyo" and gets
// 120, while "Oslo" misses the key "Oslo ". The selection step has already dropped the pro node,
// so its 10 is unused. Unlike the channel below, this function gives both Tokyo nodes the same
// delay.
TEST(CollectNodeDelays, KeepsWholePositiveDelaysOfSelectableNodesInOrder) {
  const auto account = account_record(account_json({node_json(1, "Tokyo "), node_json(2, "Oslo"),
                                                    node_json(3, "Pro", {{"pro_node", true}}), node_json(4, "Tokyo"),
                                                    node_json(5, "Zero"), node_json(6, "Frac"), node_json(7, "Text"),
                                                    node_json(8, "Neg"), node_json(9, "Null")}));
  const auto delays = json::parse(
      R"({"Tokyo":120,"AUTO":95,"Pro":10,"Zero":0,"Frac":12.5,"Text":"120","Neg":-3,"Null":null,"Oslo ":7})");
  const auto result = commands::account::collect_node_delays(commands::selection::selectable_nodes(account), delays);
  EXPECT_EQ(result, json::parse(R"([{"delayMs":120,"nodeId":"1"},{"delayMs":120,"nodeId":"4"}])"));
  // No measurements give an empty array, not null, so callers can always iterate the result.
  EXPECT_EQ(commands::account::collect_node_delays(commands::selection::selectable_nodes(account), json::object()),
            json::array());
}

TEST_F(AccountFlows, LatencyTest) {
  const auto not_connected = invoke("node:testDelay");
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error(), AppError::make("VPN_NOT_CONNECTED", "Latency testing requires an active connection"));

  vpn.script("GET /v1/runtime/status", {testing::ScriptedReply{.body = R"({"running":true,"state":"starting"})"}});
  EXPECT_EQ(invoke("node:testDelay").error().code, "VPN_NOT_CONNECTED") << "connecting is not connected";
  vpn.script("GET /v1/runtime/status", {});

  connect();
  // Connected but without a cached account: the connection is checked first, so this error can
  // only show up once connect() has run.
  EXPECT_EQ(invoke("node:testDelay").error(), AppError::make("NODE_DATA_NOT_READY", "Node data is not available yet"));

  // Only listed nodes get a result: the second "Tokyo" is not the node the core measured.
  testing::write_cache(app, account_json({node_json(1, " Tokyo "), node_json(2, "Oslo", {{"pro_node", true}}),
                                          node_json(3, "Tokyo")}));
  // Oslo was measured but is a pro node on a free account, and AUTO belongs to no node, so one of
  // the three delays survives.
  core->script("delay", {testing::ScriptedReply{.body = R"({"Tokyo":33,"Oslo":5,"AUTO":1})"}});
  EXPECT_EQ(invoke("node:testDelay"), json::parse(R"([{"delayMs":33,"nodeId":"1"}])"));
  EXPECT_TRUE(std::ranges::any_of(core->targets(), [](const std::string& t) {
    return t.starts_with("/group/PROXY/delay?url=https%3A%2F%2F") && t.ends_with("&timeout=5000");
  }));

  // A refusal from the core is passed on with its status and raw text in the details, even though
  // the body is not JSON.
  core->script("delay", {testing::ScriptedReply{.status = 503, .content_type = "text/plain", .body = "busy"}});
  const auto refused = invoke("node:testDelay");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MIHOMO_DELAY_RESPONSE_ERROR");
  EXPECT_EQ(refused.error().details, json({{"group", "PROXY"}, {"status", 503}, {"body", "busy"}}));
}

}  // namespace
}  // namespace wexo
