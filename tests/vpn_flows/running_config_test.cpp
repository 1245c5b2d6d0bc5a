// While the core may run, the node called selected and the nodes offered (settings.json, "selection:get", the
// tray, the page, the selection check) are those of the configuration it was started with, whatever a
// refresh brings; the account's nodes take over once the core has stopped.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include "mihomo_config/files.hpp"
#include "running_config_fixture.hpp"
#include "store/atomic_file.hpp"

namespace wexo::testing {
namespace {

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

// Paths that left the core running a configuration the cached account no longer describes. Each starts
// connected on account A (7 " Tokyo 1 ", 9 "Oslo") with node 7 chosen, then runs a refresh that brings
// account B (9, 12 "Lima") or less; the program it leaves (the fixture's or one started again) must offer
// exactly the nodes the core was started with, and route through the stored choice.
class WhileTheCoreRuns;

struct WhileRunning {
  const char* name;
  FakeApp& (*act)(WhileTheCoreRuns&);  // returns the program to check
  std::vector<std::string> runs;        // the nodes the core was started with, in order
};

class WhileTheCoreRuns : public RunningConfig, public ::testing::WithParamInterface<WhileRunning> {
 public:
  using RunningConfig::app;
  using RunningConfig::call;
  using RunningConfig::connect;
  using RunningConfig::core;
  using RunningConfig::during_start;
  using RunningConfig::invoke;
  using RunningConfig::service;
  using RunningConfig::work_file;

  FakeApp& refresh(json served, std::optional<std::string> fails_with = std::nullopt) {
    accounts.reply_json("info", served.dump());
    auto refreshed = invoke("node:refresh");
    if (fails_with) {
      EXPECT_FALSE(refreshed);
      if (!refreshed) {
        EXPECT_EQ(refreshed.error().code, *fails_with);
      }
    } else {
      EXPECT_TRUE(refreshed) << refreshed.error().fmt_debug();
    }
    return app;
  }
  // The program ends (killed: no stop) and starts again while the core runs on.
  FakeApp& restarted() {
    later = std::make_unique<FakeApp>();
    restart_into(*later);
    return *later;
  }

  std::unique_ptr<FakeApp> later;
};

json account_a() { return account(two_nodes()); }
json account_b() { return account(json::array({node(9, "Oslo"), node(12, "Lima")})); }
json lapsed_a() {
  return account(json::array({node(7, " Tokyo 1 ", "vless", true), node(9, "Oslo", "vless", true)}), 1, 0, 0, false);
}

const WhileRunning kWhileRunning[] = {
    {"ControlApiTooSlowForTheStatusProbe",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       // The service says the core runs; its /version answers after the probe's 1.5 s: "error".
       t.core->script("version", {ScriptedReply{.head_delay = std::chrono::milliseconds(2000)}});
       auto& checked = t.refresh(account_b());
       t.core->script("version", {});
       return checked;
     },
     {"7", "9"}},
    {"TierLapsed", [](WhileTheCoreRuns& t) -> FakeApp& { return t.refresh(lapsed_a()); }, {"7", "9"}},
    {"Disabled",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       t.refresh(account(account_b()["nodes"], 0));
       EXPECT_EQ((*t.invoke("account:getInfo"))["enabled"], false) << "the page shows the key disabled";
       return t.app;
     },
     {"7", "9"}},
    {"TierLapsedAndBackWithNode9Chosen",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       EXPECT_TRUE(t.invoke("selection:set", json{{"nodeId", "9"}}));
       t.refresh(lapsed_a());
       return t.refresh(account_a());
     },
     {"7", "9"}},
    {"ConnectRacingARefresh",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       // Disconnected again, then a connect whose start request meets a refresh that probes before the
       // service reports the core running.
       EXPECT_TRUE(t.invoke("vpn:stop"));
       t.during_start = [&t] { EXPECT_TRUE(t.invoke("node:refresh")); };
       t.connect();
       return t.app;
     },
     {"7", "9"}},
    {"RefreshFailingAfterTheCacheWrite",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       store::testing::fail_rename_with(ENOSPC, mihomo_config::kPendingFileName);
       return t.refresh(account_b(), "MIHOMO_CONFIG_WRITE_FAILED");
     },
     {"7", "9"}},
    {"RefreshFailingAfterTheCacheWriteThenAKill",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       store::testing::fail_rename_with(ENOSPC, mihomo_config::kPendingFileName);
       t.refresh(account_b(), "MIHOMO_CONFIG_WRITE_FAILED");
       return t.restarted();
     },
     {"7", "9"}},
    {"KillDuringAStopAfterThePendingConfigurationMoved",
     [](WhileTheCoreRuns& t) -> FakeApp& {
       t.refresh(account_b());
       // The stop got as far as stopping the core and moving config.pending.yaml over config.yaml.
       t.service.running = false;
       std::filesystem::rename(t.work_file("config.pending.yaml"), t.work_file("config.yaml"));
       auto& program = t.restarted();
       auto started = t.call(program, "vpn:start");
       EXPECT_TRUE(started) << started.error().fmt_debug();
       return program;
     },
     {"9", "12"}},
};

TEST_P(WhileTheCoreRuns, OffersTheNodesItWasStartedWith) {
  const auto& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(connect());
  auto& program = c.act(*this);
  store::testing::fail_rename_with(0);

  ASSERT_TRUE(service.running.load()) << "the core keeps running";
  ASSERT_EQ(started_ids(), c.runs) << "the case's core";

  EXPECT_EQ(tray_ids_of(program), c.runs);
  const auto chosen = stored_node_of(program);
  ASSERT_TRUE(chosen);
  EXPECT_NE(std::find(c.runs.begin(), c.runs.end(), *chosen), c.runs.end()) << *chosen;
  EXPECT_EQ(program.state().traySelectedNodeId.get(), chosen);
  EXPECT_EQ(routed_through(), kNameOf.at(*chosen)) << "the core routes through the stored choice";
  EXPECT_EQ(page_selectable(program), std::set<std::string>(c.runs.begin(), c.runs.end()));

  auto mode = call(program, "selection:set", json{{"mode", "global"}});
  ASSERT_TRUE(mode) << mode.error().fmt_debug();
  EXPECT_EQ(routed_through(), kNameOf.at(*chosen));
  for (const auto& [id, name] : kNameOf) {
    auto chose = call(program, "selection:set", json{{"nodeId", id}});
    if (std::find(c.runs.begin(), c.runs.end(), id) != c.runs.end()) {
      EXPECT_TRUE(chose) << id << ": " << chose.error().fmt_debug();
      EXPECT_EQ(routed_through(), name);
    } else {
      ASSERT_FALSE(chose) << id << " is not run";
      EXPECT_EQ(chose.error().code, "NODE_NOT_SELECTABLE");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WhileTheCoreRuns, ::testing::ValuesIn(kWhileRunning),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wexo::testing
