// Whatever a connect comes to, what the page and the tray show is what the core does: a choice made while
// it connects reaches the core, and a start or recovery that fails leaves offered the nodes of what may
// still run, the account's once the core is known down. Each case starts on account A (7 " Tokyo 1 ",
// 9 "Oslo") with node 7 chosen in Split mode; the account service then answers B (9, 12 "Lima").
#include <map>
#include <set>

#include "commands/selection/selection.hpp"
#include "commands/vpn/watchdog.hpp"
#include "running_config_fixture.hpp"

namespace wexo::testing {
namespace {

class ConnectOutcomes;

struct Outcome {
  const char* name;
  void (*act)(ConnectOutcomes&);
  bool core_runs;                     // the core is left running
  std::vector<std::string> offered;  // the nodes offered, which are those it runs when it runs
  std::string chosen;
  std::string mode;
};
void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class ConnectOutcomes : public RunningConfig, public ::testing::WithParamInterface<Outcome> {
 public:
  using RunningConfig::accounts;
  using RunningConfig::app;
  using RunningConfig::connect;
  using RunningConfig::during_start;
  using RunningConfig::fail_starts;
  using RunningConfig::invoke;
  using RunningConfig::kill_core;
  using RunningConfig::revive_core;
  using RunningConfig::service;
  using RunningConfig::service_unreachable;

  void serve_b() {
    accounts.reply_json("info", account(json::array({node(9, "Oslo"), node(12, "Lima")})).dump());
  }
  void refresh_b() {
    serve_b();
    auto refreshed = invoke("node:refresh");
    EXPECT_TRUE(refreshed) << refreshed.error().fmt_debug();
  }
  void start_fails(std::string_view code) {
    auto started = invoke("vpn:start");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, code);
  }
  // Checks the program's nodes offered, stored choice and, when it is connected, the core's groups.
  void expect_outcome(FakeApp& program) {
    const auto& c = GetParam();
    if (c.core_runs) {
      EXPECT_EQ(started_ids(), c.offered) << "the core's proxies";
    }
    EXPECT_EQ(tray_ids_of(program), c.offered);
    EXPECT_EQ(page_selectable(program), std::set<std::string>(c.offered.begin(), c.offered.end()));
    for (const auto& [id, name] : kNameOf) {
      const bool offered = std::find(c.offered.begin(), c.offered.end(), id) != c.offered.end();
      EXPECT_EQ(commands::selection::ensure_node_selectable(program, id).has_value(), offered) << id;
    }

    const auto selection = call(program, "selection:get");
    ASSERT_TRUE(selection);
    EXPECT_EQ((*selection)["nodeId"], c.chosen);
    EXPECT_EQ((*selection)["mode"], c.mode);
    EXPECT_EQ(program.state().traySelectedNodeId.get(), c.chosen);

    const auto status = call(program, "vpn:getStatus");
    ASSERT_TRUE(status);
    if ((*status)["state"] == "connected") {
      EXPECT_EQ(routed_through("PROXY"), c.mode == "smart" ? "AUTO" : kNameOf.at(c.chosen));
      EXPECT_EQ(routed_through("FINAL"), c.mode == "global" ? "PROXY" : "DIRECT");
    }
  }
};

const Outcome kOutcomes[] = {
    {"NodeAndModeChosenWhileConnecting",
     [](ConnectOutcomes& t) {
       t.during_start = [&t] {
         auto chosen = t.invoke("selection:set", json{{"nodeId", "9"}, {"mode", "global"}});
         EXPECT_TRUE(chosen) << chosen.error().fmt_debug();
       };
       t.connect();
     },
     true, {"7", "9"}, "9", "global"},
    {"RefreshWhileConnectingThenTheCoreNeverAnswers",
     [](ConnectOutcomes& t) {
       t.during_start = [&t] {
         t.refresh_b();
         t.kill_core();
       };
       t.start_fails("MIHOMO_CONTROL_UNREACHABLE");
     },
     false, {"9", "12"}, "9", "split"},
    {"RecoveryGivenUpAfterARefreshDuringItsLastStart",
     [](ConnectOutcomes& t) {
       t.connect();
       t.fail_starts([&t](int n) {
         if (n == 5) t.refresh_b();
       });
       t.kill_core();
       commands::vpn::watchdog_cycle(t.app, {});
       t.during_start = nullptr;
       EXPECT_EQ(t.app.state().vpn_status().state, "error");
       EXPECT_FALSE(t.app.state().vpnDesired.load());
     },
     false, {"9", "12"}, "9", "split"},
    {"StartRequestRefusedWhileACoreRuns",
     [](ConnectOutcomes& t) {
       t.connect();
       // The core stops answering this process ("error": the dial offers Connect) while it runs A.
       t.kill_core();
       t.refresh_b();
       t.service.script("POST /v1/runtime/start", {ScriptedReply{.status = 500, .body = R"({"error":"internal"})"}});
       t.start_fails("WINDOWS_SERVICE_INTERNAL");
       t.service.script("POST /v1/runtime/start", {});
     },
     false, {"9", "12"}, "9", "split"},
    {"ServiceUnreachableWhileACoreRuns",
     [](ConnectOutcomes& t) {
       t.connect();
       t.kill_core();
       t.refresh_b();
       t.service_unreachable(true);
       auto started = t.invoke("vpn:start");
       t.service_unreachable(false);
       EXPECT_FALSE(started);
       t.revive_core();
     },
     true, {"7", "9"}, "7", "split"},
};

TEST_P(ConnectOutcomes, WhatIsShownIsWhatRuns) {
  GetParam().act(*this);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(service.running.load(), GetParam().core_runs);
  {
    SCOPED_TRACE("the program");
    expect_outcome(app);
  }
  {
    SCOPED_TRACE("after a refresh");
    refresh_b();
    expect_outcome(app);
  }
  SCOPED_TRACE("the program started again");
  FakeApp restarted;
  ASSERT_NO_FATAL_FAILURE(restart_into(restarted));
  expect_outcome(restarted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectOutcomes, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wexo::testing
