/*
 * Runs the node refresh from channel call to files, events and tray state, with a fake account
 * service supplying the answers. A refresh reads the key, fetches the account, rejects unusable
 * answers, writes the cache, reconciles the selection, publishes the list and renders a
 * configuration. Failures must leave the earlier files, tray nodes and events as they were, which
 * is why many tests refresh successfully first and then compare snapshots. The last tests cover a
 * key replaced while a request is in flight and the scheduled variant of the same step.
 */
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "account_flows/flow_fixture.hpp"
#include "commands/account/refresh.hpp"
#include "mihomo_config/yaml_tree.hpp"
#include "store/atomic_file.hpp"

namespace wexo {
namespace {
using testing::account_json;
using testing::AccountFlows;
using testing::node_json;
using Reply = testing::FakeAccountService::Reply;

// Three nodes for a free account: the interface payload and the cache hold 3, while the tray holds
// 2 because the pro node is not selectable. The padded first name also exercises trimming.
const json kNodes = {node_json(7, " Tokyo 1 "), node_json(9, "Oslo"), node_json(11, "Pro", {{"pro_node", true}})};

TEST_F(AccountFlows, NodeRefreshWithoutKeySendsNothing) {
  const auto result = invoke("node:refresh");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::make("KEY_MISSING", "No account key is stored"));
  EXPECT_EQ(accounts.request_count(), 0u);
  // A try_lock that succeeds takes the lock, hence the unlock on the next line.
  EXPECT_TRUE(app.state().accountLock.try_lock()) << "the lock is released";
  app.state().accountLock.unlock();
}

TEST_F(AccountFlows, NodeRefreshCachesPublishesAndRendersConfig) {
  // Stored with blanks on both sides; the query checked below carries plain "key-1".
  store_key("  key-1 ");
  serve_account(account_json(kNodes));
  // The channel takes no input, so a stray string argument must not make it fail.
  const auto result = invoke("node:refresh", "ignored");
  ASSERT_TRUE(result) << result.error().fmt_debug();
  EXPECT_EQ(result->at("nodes").size(), 3u) << "the UI gets every node, pro ones marked";
  EXPECT_EQ(accounts.requests().back().query, "act=info&key=key-1");

  const auto cached = app.read_file("account-cache.json");
  ASSERT_TRUE(cached);
  EXPECT_EQ(json::parse(*cached)["nodes"].size(), 3u);
  EXPECT_EQ(app.state().trayNodes.get().size(), 2u);
  EXPECT_EQ(app.state().traySelectedNodeId.get(), "7") << "no selection took the first selectable node";
  // The order matters to listeners: the selection is settled and announced before the new list is,
  // so the list never arrives while an outdated selection still stands.
  EXPECT_EQ(app.event_names(),
            (std::vector<std::string>{"selection:onChange", "settings:onChange", "node:onListUpdated"}));
  EXPECT_EQ(app.count("tray_refresh"), 1);
  EXPECT_TRUE(work_file("config.yaml")) << "not connected: config.yaml";
  EXPECT_FALSE(work_file("config.pending.yaml"));
}

// Node 5 has a type the core cannot use and node 6 repeats "Oslo" once trimmed, so 9 and 7 remain.
// The stored selection "5" is therefore replaced by "9", the first remaining node in service
// order. Payload, tray, settings and rendered configuration must agree on this, or a user could
// pick a node the core does not know.
TEST_F(AccountFlows, NodesTheConfigurationLeavesOutAreNotOffered) {
  store_key("key-1");
  app.write_file("settings.json", R"({"selectedNodeId":"5"})");
  serve_account(account_json({node_json(5, "Sock", {{"node_type", "socks5"}}), node_json(9, "Oslo"),
                              node_json(6, " Oslo"), node_json(7, "Tokyo")}));
  const auto result = invoke("node:refresh");
  ASSERT_TRUE(result) << result.error().fmt_debug();
  std::vector<bool> selectable;
  for (const auto& n : result->at("nodes")) selectable.push_back(n.at("selectable").get<bool>());
  // One flag for each node in service order 5, 9, 6, 7; nodes left out are marked rather than
  // removed from the payload.
  EXPECT_EQ(selectable, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(app.state().trayNodes.get(),
            (std::vector<state::TrayNode>{{"9", "Oslo", std::nullopt}, {"7", "Tokyo", std::nullopt}}));
  EXPECT_EQ(app.state().traySelectedNodeId.get(), "9") << "the first node the configuration lists";
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "9");
  const auto config = work_file("config.yaml");
  ASSERT_TRUE(config);
  // The group lists the trimmed names in service order, followed by AUTO.
  EXPECT_EQ(testing::parse_yaml(*config)["proxy-groups"][1]["proxies"], ordered_json({"Oslo", "Tokyo", "AUTO"}));
}

TEST_F(AccountFlows, NodeRefreshWhileConnectedWritesThePendingConfig) {
  store_key("key-1");
  serve_account(account_json(kNodes));
  // Stands for the document the running core was started with. A refresh during a connection must
  // leave it byte for byte as it is and put the new configuration beside it.
  write_work_file("config.yaml", "running: document\n");
  connect();
  ASSERT_TRUE(invoke("node:refresh"));
  EXPECT_EQ(work_file("config.yaml"), "running: document\n");
  EXPECT_TRUE(work_file("config.pending.yaml"));
}

TEST_F(AccountFlows, FailedRefreshLosesNothing) {
  struct Case {
    const char* name;
    Reply reply;
    const char* code;
  };
  const Case cases[] = {
      {"enabled, all nodes malformed", Reply{200, account_json({json{{"node_id", 1}}}).dump()}, "NODE_API_EMPTY_NODES"},
      {"enabled, no nodes", Reply{200, account_json(json::array()).dump()}, "NODE_API_EMPTY_NODES"},
      {"key rejected", Reply{403, ""}, "KEY_INVALID"},
      {"service error", Reply{500, ""}, "NODE_API_HTTP_ERROR"},
      {"not json", Reply{200, "<html>"}, "NODE_API_MALFORMED_RESPONSE"},
  };
  store_key("key-1");
  serve_account(account_json(kNodes));
  // This first refresh fills the cache, the configuration and the tray; without it the checks
  // below would have nothing that could be lost.
  ASSERT_TRUE(invoke("node:refresh"));
  // Selects a node other than the first, so a failed refresh that still reconciled or reset the
  // settings would show up in the file comparison.
  app.write_file("settings.json", R"({"proxyMode":"global","selectedNodeId":"9"})");
  for (const auto& c : cases) {
    accounts.reply("info", c.reply);
    // Clears the events of the earlier refresh, so the empty list expected below speaks for this
    // case alone.
    app.clear_records();
    const auto before = files();
    const auto config_before = work_file("config.yaml");
    const auto result = invoke("node:refresh");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_EQ(files(), before) << c.name;
    EXPECT_EQ(work_file("config.yaml"), config_before) << c.name;
    EXPECT_TRUE(app.events().empty()) << c.name;
    // The tray state lives in memory and is not covered by the file snapshots, so it is checked
    // apart.
    EXPECT_EQ(app.state().trayNodes.get().size(), 2u) << c.name;
  }
}

// An empty node list is an error for an enabled account but a valid answer for a disabled one. The
// stored "7" then has nothing to point at and becomes null in the settings file and nullopt in the
// tray.
TEST_F(AccountFlows, DisabledAccountWithoutNodesIsCachedAndClearsTheSelection) {
  store_key("key-1");
  app.write_file("settings.json", R"({"selectedNodeId":"7"})");
  serve_account(account_json(json::array(), false, 0));
  const auto result = invoke("node:refresh");
  ASSERT_TRUE(result) << result.error().fmt_debug();
  EXPECT_EQ(result->at("enabled"), false);
  EXPECT_TRUE(app.state().trayNodes.get().empty());
  EXPECT_EQ(app.state().traySelectedNodeId.get(), std::nullopt);
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], nullptr);
}

TEST_F(AccountFlows, CacheWriteFailureLeavesTheOldCache) {
  store_key("key-1");
  serve_account(account_json(kNodes));
  ASSERT_TRUE(invoke("node:refresh"));
  serve_account(account_json({node_json(1, "new")}));
  app.clear_records();
  const auto before = files();
  // Set only after the first refresh, whose own writes have to succeed. The new content replaces
  // the old file by a rename, so a rename that fails leaves the old cache whole. No event may
  // follow, since listeners would hear of an account that was not stored.
  store::testing::fail_rename_with(EIO);
  const auto result = invoke("node:refresh");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "DATA_STORE_WRITE_FAILED");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(app.events().empty());
}

// A refresh asks the service without holding accountLock; an answer that comes back after the key was
// replaced belongs to the old key and must not overwrite the new key's account.
TEST_F(AccountFlows, LateAnswerForTheOldKeyIsDropped) {
  const json old_account = account_json({node_json(1, "Old")});
  const json new_account = account_json({node_json(2, "New")});
  accounts.on("GET", testing::FakeAccountService::kPath, [&](const httplib::Request& req, httplib::Response& res) {
    // Holds back only the old key's answer, long enough for the replacement, which is answered at
    // once, to finish first.
    if (req.get_param_value("key") == "old-key") std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto& answer = req.get_param_value("key") == "old-key" ? old_account : new_account;
    res.set_content(answer.dump(), "application/json");
  });
  struct Case {
    const char* name;
    std::function<Status()> refresh;
  };
  const Case cases[] = {
      {"node:refresh",
       [this]() -> Status {
         auto payload = TRY(invoke("node:refresh"));
         // The caller gets the account now cached: the newer one.
         EXPECT_EQ(payload["nodes"][0]["name"], "New");
         return {};
       }},
      {"scheduled refresh", [this] { return commands::account::scheduled_refresh_step(app); }},
  };
  // Both ways into a refresh must drop the late answer. Each round stores the old key again and
  // clears events and request log, because the wait below counts requests from zero.
  for (const auto& c : cases) {
    ASSERT_TRUE(commands::account::save_account_key(app, "old-key"));
    app.clear_records();
    accounts.clear_log();
    Status refreshed;
    // The loop after this line waits until the request has reached the service. By then the
    // refresh has read the old key, so the replacement surely lands in the middle of it.
    std::jthread refreshing([&] { refreshed = c.refresh(); });
    while (accounts.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto replaced = invoke("key:replace", json{{"key", "new-key"}});
    ASSERT_TRUE(replaced) << c.name << ": " << replaced.error().fmt_debug();
    // The join must come before `refreshed` is read, since the other thread writes it.
    refreshing.join();

    ASSERT_TRUE(refreshed) << c.name << ": " << refreshed.error().fmt_debug();
    // Key, cache, published list and configuration are checked separately, because a late answer
    // could overwrite any one of them while the others still look right.
    EXPECT_EQ(*commands::account::load_account_key(app), "new-key") << c.name;
    EXPECT_EQ(json::parse(*app.read_file("account-cache.json"))["nodes"][0]["node_name"], "New") << c.name;
    EXPECT_EQ(app.payloads("node:onListUpdated").size(), 1u) << c.name << ": only the replacement published";
    EXPECT_NE(work_file("config.yaml")->find("New"), std::string::npos) << c.name;
  }
}

TEST_F(AccountFlows, ScheduledStep) {
  // No key: success, and not even a status probe.
  ASSERT_TRUE(commands::account::scheduled_refresh_step(app));
  // Without a key the step counts as done rather than failed, so a host that has no account yet
  // logs no error on each round.
  EXPECT_EQ(accounts.request_count(), 0u);
  EXPECT_EQ(vpn.request_count(), 0u);

  // A failed status probe says nothing of the core, which may run config.yaml: the pending file is written.
  store_key("key-1");
  serve_account(account_json(kNodes));
  ::setenv(std::string(vpn_service::kEndpointVar).c_str(),
           ("http://127.0.0.1:" + std::to_string(testing::closed_port())).c_str(), 1);
  // The endpoint now points to a closed port, so the probe cannot connect. The step still
  // succeeds: not knowing the connection state changes which file is written, not whether the
  // account is refreshed.
  ASSERT_TRUE(commands::account::scheduled_refresh_step(app));
  EXPECT_EQ(account_calls("info"), 1u);
  EXPECT_FALSE(work_file("config.yaml"));
  EXPECT_TRUE(work_file("config.pending.yaml"));
}

}  // namespace
}  // namespace wexo
