/*
 * Drives the "selection:get" and "selection:set" channels over a fake account, VPN service and
 * core, and checks which nodes may be chosen, what is stored and what the core is told. Tests seed
 * account-cache.json and settings.json, optionally connect, invoke the channel, then compare the
 * files, the events and the core's record of group selections. The rule throughout is that a
 * refused or failed change leaves files and events as they were. An accepted change sets the
 * core's groups before the settings are written, and reaches the core only while connected.
 */
#include <gtest/gtest.h>

#include "account_flows/flow_fixture.hpp"
#include "commands/selection/selection.hpp"
#include "mihomo_config/yaml_tree.hpp"
#include "store/atomic_file.hpp"

namespace wexo {
namespace {
using testing::account_json;
using testing::AccountFlows;
using testing::FakeCoreApi;
using testing::node_json;
using Selection = FakeCoreApi::Selection;

// 13, 15 and 17 pass the tier filter, but the configuration writer leaves them out: no server, a type the
// core cannot use, a second node named "Oslo" once trimmed.
const json kNodes = {node_json(7, " Tokyo 1 "), node_json(9, "Oslo"), node_json(11, "Pro", {{"pro_node", true}}),
                     node_json(13, "Bad", {{"connect_add", ""}}), node_json(15, "Sock", {{"node_type", "socks5"}}),
                     node_json(17, "Oslo ")};

// The id is echoed exactly as the caller sent it, so the refusal of " 9" carries the space in its
// details.
AppError not_selectable(const char* id) {
  return AppError::make("NODE_NOT_SELECTABLE", "The selected node is unavailable for this account",
                        json{{"nodeId", id}});
}

// The get channel pays no heed to its payload: a string where an object might be expected still
// gives the defaults.
TEST_F(AccountFlows, SelectionGetDefaults) {
  EXPECT_EQ(invoke("selection:get", "ignored"), json::parse(R"({"mode":"split","nodeId":null})"));
}

// Nothing is connected here, so these refusals come from checks that apply without a running core
// as well.
TEST_F(AccountFlows, SelectionSetRefusalsChangeNothing) {
  struct Case {
    const char* name;
    bool cached;
    json payload;
    AppError error;  // details checked when present
  };
  // The "no server" row pairs a refused node with a valid mode: the mode must not be stored on its
  // own, so proxyMode stays "global". The rows "bad mode" and "no cache" give no details, so only
  // their code and message are compared.
  const Case cases[] = {
      {"empty", true, json::object(),
       AppError::make("INVALID_IPC_PAYLOAD", "A mode or node identifier is required", json{{"channel", "selection:set"}})},
      {"nulls", true, {{"mode", nullptr}, {"nodeId", nullptr}},
       AppError::make("INVALID_IPC_PAYLOAD", "A mode or node identifier is required", json{{"channel", "selection:set"}})},
      {"bad mode", true, {{"mode", "fast"}}, AppError::make("INVALID_IPC_PAYLOAD", "The IPC payload is invalid")},
      {"pro node for a free account", true, {{"nodeId", "11"}}, not_selectable("11")},
      {"untrimmed id", true, {{"nodeId", " 9"}}, not_selectable(" 9")},
      {"left out: no server", true, {{"nodeId", "13"}, {"mode", "smart"}}, not_selectable("13")},
      {"left out: type", true, {{"nodeId", "15"}}, not_selectable("15")},
      {"left out: second of a name", true, {{"nodeId", "17"}}, not_selectable("17")},
      {"no cache", false, {{"nodeId", "9"}}, AppError::make("NODE_DATA_NOT_READY", "Node data is not available yet")},
  };
  // Written once for all rows, with values that differ from the defaults, so that a write of
  // either member would show in files().
  app.write_file("settings.json", R"({"proxyMode":"global","selectedNodeId":"7"})");
  for (const auto& c : cases) {
    // Each row starts without a cache, or the "no cache" row would find the one written for the
    // row before it.
    std::filesystem::remove(app.file("account-cache.json"));
    if (c.cached) testing::write_cache(app, account_json(kNodes));
    // Taken after the row's cache is in place, so that the test's own write does not count as a
    // change.
    const auto before = files();
    const auto result = invoke("selection:set", c.payload);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.error.code) << c.name;
    EXPECT_EQ(result.error().message, c.error.message) << c.name;
    if (c.error.details) {
      EXPECT_EQ(result.error().details, c.error.details) << c.name;
    }
    EXPECT_EQ(files(), before) << c.name;
    EXPECT_TRUE(app.events().empty()) << c.name;
    EXPECT_FALSE(app.state().settingsChanged.take()) << c.name;
  }
  EXPECT_TRUE(core->selections().empty());
}

TEST_F(AccountFlows, SelectionSetWhileDisconnectedOnlyStores) {
  // Without a cache a mode change still goes through while the core is not connected.
  const auto result = invoke("selection:set", {{"mode", "smart"}});
  ASSERT_TRUE(result) << result.error().fmt_debug();
  EXPECT_EQ(*result, json::parse(R"({"mode":"smart","nodeId":null})"));
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["proxyMode"], "smart");
  // The comparison covers the order too: the selection event goes out before the settings event.
  EXPECT_EQ(app.event_names(), (std::vector<std::string>{"selection:onChange", "settings:onChange"}));
  EXPECT_TRUE(app.state().settingsChanged.take());
  EXPECT_EQ(app.state().trayMode.get(), "mode.smart");
  EXPECT_EQ(app.count("tray_refresh"), 1);
  EXPECT_TRUE(core->selections().empty());

  // While "connecting" the core is not told either.
  testing::write_cache(app, account_json(kNodes));
  // "running" is true but the state is still "starting": a running service alone does not count as
  // connected.
  vpn.script("GET /v1/runtime/status", {testing::ScriptedReply{.body = R"({"running":true,"state":"starting"})"}});
  ASSERT_TRUE(invoke("selection:set", {{"nodeId", "9"}, {"mode", "global"}}));
  EXPECT_TRUE(core->selections().empty());
  EXPECT_EQ(invoke("selection:get"), json::parse(R"({"mode":"global","nodeId":"9"})"));
}

// PROXY gets the trimmed name of the chosen node, or AUTO in smart mode; FINAL gets PROXY in
// global mode and DIRECT in the other two.
TEST_F(AccountFlows, SelectionSetWhileConnectedSetsTheGroupsFirst) {
  testing::write_cache(app, account_json(kNodes));
  connect();
  struct Case {
    json payload;
    std::vector<Selection> groups;
  };
  // The rows build on each other and must stay in this order. Row two sends only a mode and uses
  // node 7 from row one. Row three stores node 9 although smart mode routes through AUTO, which
  // shows only in row four, where split mode brings up "Oslo".
  const Case cases[] = {
      {{{"nodeId", "7"}, {"mode", "split"}}, {{"PROXY", "Tokyo 1"}, {"FINAL", "DIRECT"}}},
      {{{"mode", "global"}}, {{"PROXY", "Tokyo 1"}, {"FINAL", "PROXY"}}},
      {{{"mode", "smart"}, {"nodeId", "9"}}, {{"PROXY", "AUTO"}, {"FINAL", "DIRECT"}}},
      {{{"mode", "split"}}, {{"PROXY", "Oslo"}, {"FINAL", "DIRECT"}}},
  };
  // The core's record grows over the whole test, so each row compares only what was added since
  // the last: after row one it is 2, and row two looks at entries 2 and 3.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(invoke("selection:set", c.payload)) << c.payload.dump();
    const auto all = core->selections();
    EXPECT_EQ(std::vector<Selection>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), c.groups)
        << c.payload.dump();
    seen = all.size();
  }
}

// Same ids as in the disconnected refusals, now with a core that could be told: the check has to
// come before any group is set, or the core would be asked for a node it does not have.
TEST_F(AccountFlows, NodesTheConfigurationLeavesOutAreRefusedWhileConnected) {
  testing::write_cache(app, account_json(kNodes));
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"9"})");
  connect();
  const auto before = files();
  for (const char* id : {"13", "15", "17"}) {
    const auto result = invoke("selection:set", {{"nodeId", id}});
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), not_selectable(id));
  }
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(core->selections().empty());
}

// A node named like a group of the configuration or an outbound of the core is not in the configuration:
// whether the stored selection names it or not, it is never offered nor handed to the core.
TEST_F(AccountFlows, NodesNamedLikeAGroupOrAnOutboundAreNeverOffered) {
  // " AUTO " has spaces around it because names are compared after trimming. DIRECT comes first in
  // the list, so a fallback to the plain first node would pick it.
  const json nodes = {node_json(21, "DIRECT"), node_json(7, "Tokyo"), node_json(23, " AUTO "), node_json(9, "Oslo")};
  testing::write_cache(app, account_json(nodes));
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"21"})");
  connect();
  ASSERT_TRUE(invoke("selection:set", {{"mode", "global"}}));
  EXPECT_EQ(core->selections(), (std::vector<Selection>{{"PROXY", "Tokyo"}, {"FINAL", "PROXY"}}))
      << "the stored choice is not routed through";
  for (const char* id : {"21", "23"}) {
    const auto result = invoke("selection:set", {{"nodeId", id}});
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error(), not_selectable(id));
  }

  // From here on the same account goes through a refresh without a connection, to check the lists
  // built from it.
  vpn.running = false;
  store_key("key-1");
  serve_account(account_json(nodes));
  const auto refreshed = invoke("node:refresh");
  ASSERT_TRUE(refreshed) << refreshed.error().fmt_debug();
  std::vector<bool> selectable;
  for (const auto& n : refreshed->at("nodes")) selectable.push_back(n.at("selectable").get<bool>());
  // Left-out nodes stay in the reply, marked as not selectable, while the tray list below holds
  // only the other two.
  EXPECT_EQ(selectable, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(app.state().trayNodes.get(),
            (std::vector<state::TrayNode>{{"7", "Tokyo", std::nullopt}, {"9", "Oslo", std::nullopt}}));
  // The refresh replaces the stored 21 by the first selectable node.
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "7");
  const auto config = work_file("config.yaml");
  ASSERT_TRUE(config);
  // The AUTO at the end is the group itself; node 23 would stand between Tokyo and Oslo.
  EXPECT_EQ(testing::parse_yaml(*config)["proxy-groups"][1]["proxies"], ordered_json({"Tokyo", "Oslo", "AUTO"}));
}

TEST_F(AccountFlows, AStaleStoredNodeFallsBackToTheFirstListedNode) {
  // settings.json may still name a node a newer account leaves out, until the next refresh reconciles it.
  testing::write_cache(app, account_json(kNodes));
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"17"})");
  connect();
  ASSERT_TRUE(invoke("selection:set", {{"mode", "global"}}));
  // Node 17 trims to "Oslo", the name of node 9, yet the fallback goes by list order and not by
  // name, so PROXY gets "Tokyo 1".
  EXPECT_EQ(core->selections(), (std::vector<Selection>{{"PROXY", "Tokyo 1"}, {"FINAL", "PROXY"}}));
  // The fallback serves the core only: the new mode is stored, and the stored node id stays 17.
  EXPECT_EQ(invoke("selection:get"), json::parse(R"({"mode":"global","nodeId":"17"})"));
}

TEST_F(AccountFlows, SelectionSetWhileConnectedFailures) {
  connect();
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");

  // While connected even a change of mode needs the cache, since PROXY must be given a node's
  // name.
  const auto no_cache = invoke("selection:set", {{"mode", "global"}});
  ASSERT_FALSE(no_cache);
  EXPECT_EQ(no_cache.error().code, "NODE_DATA_NOT_READY");

  // The only node is a pro node and the account is free. Smart mode would route through AUTO, but
  // it fails too when no node is left.
  testing::write_cache(app, account_json({node_json(11, "Pro", {{"pro_node", true}})}));
  const auto none = invoke("selection:set", {{"mode", "smart"}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), AppError::make("NO_AVAILABLE_NODES", "No available nodes can be selected"));

  testing::write_cache(app, account_json(kNodes));
  core->script("proxies", {testing::ScriptedReply{.status = 404, .body = R"({"message":"proxy not exist"})"}});
  // Serves both failures below, the core's refusal and the unreachable service.
  const auto before = files();
  const auto refused = invoke("selection:set", {{"nodeId", "9"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MIHOMO_SELECTOR_RESPONSE_ERROR");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(app.events().empty());
  core->script("proxies", {});

  // The variable belongs to the whole process, so it is put back inside the lambda, before a
  // failing ASSERT could leave the test with the closed port still set.
  const auto probe_failed = [&] {
    ::setenv(std::string(vpn_service::kEndpointVar).c_str(),
             ("http://127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
    auto r = invoke("selection:set", {{"mode", "global"}});
    ::setenv(std::string(vpn_service::kEndpointVar).c_str(), vpn.base_url().c_str(), 1);
    return r;
  }();
  ASSERT_FALSE(probe_failed);
  EXPECT_EQ(probe_failed.error().code, "WINDOWS_VPN_SERVICE_UNREACHABLE");
  EXPECT_EQ(files(), before);
}

TEST_F(AccountFlows, FailedSettingsWritePutsTheCoreBack) {
  testing::write_cache(app, account_json(kNodes));
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");
  connect();
  const auto before = files();
  // The settings file is put in place by a rename, so the failure strikes after the groups have
  // been set.
  store::testing::fail_rename_with(EIO);
  const auto result = invoke("selection:set", {{"nodeId", "9"}, {"mode", "global"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "DATA_STORE_WRITE_FAILED");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(app.events().empty());
  // The first pair is the new choice, node 9 in global mode; the second pair restores what
  // settings.json still says, node 7 in split mode.
  EXPECT_EQ(core->selections(), (std::vector<Selection>{
                                    {"PROXY", "Oslo"}, {"FINAL", "PROXY"}, {"PROXY", "Tokyo 1"}, {"FINAL", "DIRECT"}}));
}

// Calls the function directly, with no mode given: the result is the complete selection, its mode
// filled in as split, and not just the member that was passed.
TEST_F(AccountFlows, TrayEntryTakesOneMember) {
  testing::write_cache(app, account_json(kNodes));
  const auto stored = commands::selection::set_selection(app, state::SelectionPayload{std::nullopt, "9"});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (state::SelectionPayload{state::ProxyMode::split, "9"}));
  EXPECT_EQ(app.state().traySelectedNodeId.get(), "9");
}

}  // namespace
}  // namespace wexo
