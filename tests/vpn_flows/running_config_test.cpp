// While the core runs and a newer configuration waits in config.pending.yaml, the node called selected and
// the nodes offered (settings.json, "selection:get", the tray, the page) are those of the configuration the
// core runs; the new account's nodes take over once the new configuration is in use.
#include <yaml-cpp/yaml.h>

#include "app/restore.hpp"
#include "commands/account/key_store.hpp"
#include "support/fake_account_service.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

class RunningConfig : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    ASSERT_TRUE(commands::account::save_account_key(app, "key-1"));
    // The new account drops node 7 (" Tokyo 1 ", in use) and brings node 12.
    accounts.reply_json("info", account(json::array({node(9, "Oslo"), node(12, "Lima")})).dump());
  }

  // Connects on node 7; the fake core then knows only the proxies of the config.yaml it was started with.
  void connect() {
    auto started = invoke("vpn:start");
    ASSERT_TRUE(started) << started.error().fmt_debug();
    std::vector<std::string> names;
    for (const auto& proxy : YAML::LoadFile(work_file("config.yaml").string())["proxies"]) {
      names.push_back(proxy["name"].as<std::string>());
    }
    core->know_proxies(names);
    app.clear_records();
  }

  std::optional<std::string> stored_node() const {
    const auto settings = json::parse(*app.read_file("settings.json"));
    if (settings["selectedNodeId"].is_null()) return std::nullopt;
    return settings["selectedNodeId"].get<std::string>();
  }
  std::vector<std::string> tray_ids() { return tray_ids_of(app); }
  static std::vector<std::string> tray_ids_of(FakeApp& of) {
    std::vector<std::string> out;
    for (const auto& n : of.state().trayNodes.get()) out.push_back(n.id);
    return out;
  }
  // The program started again on the same data folder, its state restored as at start-up.
  void restart_into(FakeApp& restarted) {
    std::filesystem::copy(app.data_dir(), restarted.data_dir(), std::filesystem::copy_options::recursive);
    ASSERT_TRUE(app::restore_persisted_state(restarted));
  }
  // "id:selectable" of each node of an account payload.
  static std::vector<std::string> offered(const json& payload) {
    std::vector<std::string> out;
    for (const auto& n : payload["nodes"]) {
      out.push_back(n["id"].get<std::string>() + (n["selectable"].get<bool>() ? ":yes" : ":no"));
    }
    return out;
  }

  FakeAccountService accounts;
};

TEST_F(RunningConfig, RefreshWhileConnectedKeepsTheNodeTheCoreRoutesThrough) {
  connect();
  auto refreshed = invoke("node:refresh");
  ASSERT_TRUE(refreshed) << refreshed.error().fmt_debug();
  ASSERT_TRUE(std::filesystem::exists(work_file("config.pending.yaml")));

  // Node 7 is still the one in use everywhere; 12 is shown but cannot be chosen yet.
  EXPECT_EQ(stored_node(), "7");
  EXPECT_EQ((*invoke("selection:get"))["nodeId"], "7");
  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"7", "9"}));
  EXPECT_TRUE(app.payloads("selection:onChange").empty());
  const std::vector<std::string> while_pending{"9:yes", "12:no", "7:yes"};
  EXPECT_EQ(offered(*refreshed), while_pending);
  EXPECT_EQ(offered(app.payloads("node:onListUpdated").back()), while_pending);
  EXPECT_EQ(offered(*invoke("account:getInfo")), while_pending);

  // A node only the waiting configuration lists is refused before the core hears of it.
  const auto selections = core->selections().size();
  auto only_new = invoke("selection:set", json{{"nodeId", "12"}});
  ASSERT_FALSE(only_new);
  EXPECT_EQ(only_new.error().code, "NODE_NOT_SELECTABLE");
  EXPECT_EQ(core->selections().size(), selections);

  // A mode change applies the node in use, under the name the running core knows.
  ASSERT_TRUE(invoke("selection:set", json{{"mode", "global"}}));
  EXPECT_EQ(core->selections()[selections], (FakeCoreApi::Selection{"PROXY", "Tokyo 1"}));
  EXPECT_EQ(stored_node(), "7");

  // Once the core has stopped, the new configuration is the one in use: its nodes take over.
  app.clear_records();
  ASSERT_TRUE(invoke("vpn:stop"));
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(stored_node(), "9");
  EXPECT_EQ(app.state().traySelectedNodeId.get(), "9");
  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"9", "12"}));
  ASSERT_EQ(app.payloads("selection:onChange").size(), 1u);
  EXPECT_EQ(app.payloads("selection:onChange")[0]["nodeId"], "9");
  ASSERT_FALSE(app.payloads("node:onListUpdated").empty());
  EXPECT_EQ(offered(app.payloads("node:onListUpdated").back()), (std::vector<std::string>{"9:yes", "12:yes"}));
  EXPECT_TRUE(invoke("selection:set", json{{"nodeId", "12"}}));
}

// A refresh with an unchanged account writes a pending configuration equal to the running one; a later
// refresh that changes the nodes must still know which nodes the running one lists.
TEST_F(RunningConfig, TwoRefreshesWhileConnectedTheFirstUnchangedKeepTheRunningNodes) {
  connect();
  accounts.reply_json("info", account(two_nodes()).dump());
  ASSERT_TRUE(invoke("node:refresh"));
  ASSERT_EQ(app.read_file("mihomo/config.pending.yaml"), app.read_file("mihomo/config.yaml"));
  accounts.reply_json("info", account(json::array({node(9, "Oslo"), node(12, "Lima")})).dump());
  auto refreshed = invoke("node:refresh");
  ASSERT_TRUE(refreshed) << refreshed.error().fmt_debug();

  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"7", "9"}));
  EXPECT_EQ(stored_node(), "7") << "the core still routes through 7";
  EXPECT_EQ(offered(*refreshed), (std::vector<std::string>{"9:yes", "12:no", "7:yes"}));
  auto only_new = invoke("selection:set", json{{"nodeId", "12"}});
  ASSERT_FALSE(only_new);
  EXPECT_EQ(only_new.error().code, "NODE_NOT_SELECTABLE");
  auto running = invoke("selection:set", json{{"nodeId", "7"}});
  ASSERT_TRUE(running) << running.error().fmt_debug();
  EXPECT_EQ(core->selections()[core->selections().size() - 2], (FakeCoreApi::Selection{"PROXY", "Tokyo 1"}));

  // The next start of the program reads the same records.
  FakeApp restarted;
  ASSERT_NO_FATAL_FAILURE(restart_into(restarted));
  EXPECT_EQ(tray_ids_of(restarted), (std::vector<std::string>{"7", "9"}));
}

TEST_F(RunningConfig, NewNodeIsOfferedOnceTheCoreStartsWithTheNewConfiguration) {
  connect();
  ASSERT_TRUE(invoke("node:refresh"));
  // A start while connected writes config.yaml from the new account and restarts the core with it.
  ASSERT_TRUE(invoke("vpn:start"));
  core->know_proxies({"Oslo", "Lima"});
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(stored_node(), "9");
  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"9", "12"}));
  auto chosen = invoke("selection:set", json{{"nodeId", "12"}});
  ASSERT_TRUE(chosen) << chosen.error().fmt_debug();
  EXPECT_EQ(core->selections().back(), (FakeCoreApi::Selection{"FINAL", "DIRECT"}));
  EXPECT_EQ(core->selections()[core->selections().size() - 2], (FakeCoreApi::Selection{"PROXY", "Lima"}));
}

// A status probe that fails says nothing of the core: it may still run config.yaml.
TEST_F(RunningConfig, AFailedStatusProbeDuringARefreshLeavesTheRunningConfigurationInUse) {
  connect();
  const auto running = app.read_file("mihomo/config.yaml");
  service.script("GET /v1/runtime/status", {ScriptedReply{.status = 500, .body = R"({"error":"internal"})"}});
  auto refreshed = invoke("node:refresh");
  service.script("GET /v1/runtime/status", {});
  ASSERT_TRUE(refreshed) << refreshed.error().fmt_debug();

  EXPECT_EQ(app.read_file("mihomo/config.yaml"), running) << "rewritten under a core that may run it";
  EXPECT_TRUE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(stored_node(), "7");
  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"7", "9"}));
  EXPECT_EQ(offered(*refreshed), (std::vector<std::string>{"9:yes", "12:no", "7:yes"}));
  auto only_new = invoke("selection:set", json{{"nodeId", "12"}});
  ASSERT_FALSE(only_new);
  EXPECT_EQ(only_new.error().code, "NODE_NOT_SELECTABLE");
}

// The program ends while connected after a refresh wrote config.pending.yaml; the core runs on under the
// service, and the next start of the program must not take the new account for the one it runs.
TEST_F(RunningConfig, AProgramStartedWhileAConfigurationWaitsOffersTheRunningNodes) {
  connect();
  ASSERT_TRUE(invoke("node:refresh"));
  FakeApp restarted;
  ASSERT_NO_FATAL_FAILURE(restart_into(restarted));
  const auto call = [&](std::string channel, json payload = nullptr) {
    return commands::dispatch_ipc(restarted, state::IpcInvokeRequest{std::move(channel), std::move(payload)});
  };
  EXPECT_EQ(tray_ids_of(restarted), (std::vector<std::string>{"7", "9"}));
  EXPECT_EQ((*call("selection:get"))["nodeId"], "7");
  EXPECT_EQ(offered(*call("account:getInfo")), (std::vector<std::string>{"9:yes", "12:no", "7:yes"}));

  auto only_new = call("selection:set", json{{"nodeId", "12"}});
  ASSERT_FALSE(only_new);
  EXPECT_EQ(only_new.error().code, "NODE_NOT_SELECTABLE");
  auto kept = call("selection:set", json{{"nodeId", "9"}});
  ASSERT_TRUE(kept) << kept.error().fmt_debug();
  EXPECT_EQ(core->selections()[core->selections().size() - 2], (FakeCoreApi::Selection{"PROXY", "Oslo"}));
}

TEST_F(RunningConfig, RefreshWhileDisconnectedTakesTheNewNodesAtOnce) {
  ASSERT_TRUE(invoke("node:refresh"));
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
  EXPECT_EQ(stored_node(), "9");
  EXPECT_EQ(tray_ids(), (std::vector<std::string>{"9", "12"}));
  EXPECT_EQ(offered(app.payloads("node:onListUpdated").back()), (std::vector<std::string>{"9:yes", "12:yes"}));
}

}  // namespace
}  // namespace wexo::testing
