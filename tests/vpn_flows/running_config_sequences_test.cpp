// Random sequences of what a user, the account service, the privileged service and the core do, checking
// after every step that the nodes offered (tray, selection check) are exactly the proxies the core was
// started with while it runs, and the cached account's once the program knows it is down; that the stored
// choice is one of them; and that a connected core routes the stored choice and mode. The seed is logged;
// WEXO_SEQUENCE_SEED replays one.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "commands/selection/configured_nodes.hpp"
#include "commands/selection/selection.hpp"
#include "commands/vpn/watchdog.hpp"
#include "mihomo_config/files.hpp"
#include "running_config_fixture.hpp"
#include "store/atomic_file.hpp"

namespace wexo::testing {
namespace {

constexpr int kSteps = 150;
constexpr std::uint32_t kDefaultSeed = 3405691582;

// Every id with the names it may carry (a refresh may rename a node); a name belongs to one id only.
const std::map<std::string, std::vector<std::string>> kPool{
    {"7", {"Tokyo 1", "Tokyo 2"}}, {"9", {"Oslo", "Oslo North"}}, {"12", {"Lima"}},
    {"15", {"Quito", "Quito B"}},  {"21", {"Perth"}},
};

class Sequences : public RunningConfig {
 protected:
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }

  // A new usable node list: some of the pool's nodes, in any order, under any of their names.
  json changed_nodes() {
    std::vector<json> nodes;
    for (const auto& [id, names] : kPool) {
      if (pick(2) == 0) nodes.push_back(node(std::stoll(id), names[pick(names.size())]));
    }
    if (nodes.empty()) nodes.push_back(node(12, "Lima"));
    for (std::size_t i = nodes.size(); i > 1; --i) std::swap(nodes[i - 1], nodes[pick(i)]);
    return json(std::move(nodes));
  }

  // Lapsed and disabled answers are of the last usable account, which the next refresh may bring back.
  std::string refresh() {
    std::string kind;
    json next = account(usable);
    bool fault_only = false;
    switch (pick(7)) {
      case 0: kind = "same"; break;
      case 1:
      case 2: kind = "changed"; next = account(usable = changed_nodes()); break;
      case 3:
        kind = "fewer";
        if (usable.size() > 1) usable.erase(pick(usable.size()));
        next = account(usable);
        break;
      case 4:
        kind = "lapsed tier";
        next["pro"] = false;
        for (auto& n : next["nodes"]) n["pro_node"] = true;
        break;
      case 5: kind = "disabled"; next["enable"] = 0; break;
      default:
        kind = "failing";
        if (pick(2) == 0) {
          fault_only = true;
          accounts.reply("info", FakeAccountService::Reply{.status = 500, .body = "{}"});
        } else {
          const auto file = pick(2) == 0 ? mihomo_config::kPendingFileName : mihomo_config::kConfigFileName;
          kind += " to write " + std::string(file);
          store::testing::fail_rename_with(ENOSPC, file);
        }
    }
    if (!fault_only) accounts.reply_json("info", next.dump());
    // An answer is taken in by the nodes a fresh probe says may run (also when writing it fails).
    if (!fault_only) unsure = false;
    auto refreshed = call(*program, "node:refresh");
    store::testing::fail_rename_with(0);
    if (!kind.starts_with("failing")) {
      EXPECT_TRUE(refreshed) << refreshed.error().fmt_debug();
    }
    std::string nodes;
    for (const auto& n : next["nodes"]) nodes += " " + n["node_id"].dump() + " " + n["node_name"].get<std::string>() + ",";
    return "refresh " + kind + (fault_only ? "" : ":" + nodes);
  }

  // A node or a mode chosen through the page.
  std::string choose() {
    if (pick(3) == 0) {
      const char* mode = std::array{"split", "smart", "global"}[pick(3)];
      auto set = call(*program, "selection:set", json{{"mode", mode}});
      return std::string("mode ") + mode + (set ? "" : " refused: " + set.error().code);
    }
    auto it = kPool.begin();
    std::advance(it, pick(kPool.size()));
    auto set = call(*program, "selection:set", json{{"nodeId", it->first}});
    return "node " + it->first + (set ? "" : " refused: " + set.error().code);
  }

  std::string connect() {
    auto started = call(*program, "vpn:start");
    return std::string("connect") + (started ? "" : " failed: " + started.error().code);
  }

  // One step. A flow that asks the service whether the core runs and offers the nodes by the answer clears
  // `unsure`; a restart or a step without the service sets it.
  // by the answer.
  std::string step() {
    switch (pick(14)) {
      case 0:
      case 1:
      case 2: return refresh();
      case 3: unsure = false; return connect();
      case 4: unsure = false; call(*program, "vpn:stop"); return "disconnect";
      case 5:
      case 6:
      case 7: return choose();
      case 8: {
        // Earlier programs stay: ending one would drop the key protection folder the newest one uses.
        earlier.push_back(std::make_unique<FakeApp>());
        restart_into(*program, *earlier.back());
        program = earlier.back().get();
        unsure = true;
        return "restart";
      }
      case 9: {
        // The core dies; the watchdog (when the VPN is wanted) brings it back, or gives up.
        kill_core();
        if (program->state().vpnDesired.load()) unsure = false;
        commands::vpn::watchdog_cycle(*program, {});
        return "core crash";
      }
      case 10: {
        std::string chosen;
        during_start = [&] { chosen = choose(); };
        unsure = false;
        auto done = connect();
        during_start = nullptr;
        return done + (chosen.empty() ? "" : " (" + chosen + " while connecting)");
      }
      case 11: {
        service.script("POST /v1/runtime/start", {ScriptedReply{.status = 500, .body = R"({"error":"internal"})"}});
        unsure = false;
        auto done = connect();
        service.script("POST /v1/runtime/start", {});
        return done + " (start request refused)";
      }
      case 12: {
        // The service does not answer for one step, while the service manager says it runs.
        service_unreachable(true);
        std::string done;
        switch (pick(4)) {
          case 0: done = refresh(); break;
          case 1: done = connect(); break;
          case 2: call(*program, "vpn:stop"); done = "disconnect"; break;
          default: done = choose();
        }
        service_unreachable(false);
        store::testing::fail_rename_with(0);
        unsure = true;
        return done + " (service unreachable)";
      }
      default: {
        // The core dies and every restart brings up one that never answers: the watchdog gives up. A refresh
        // may come during its last start.
        const bool refresh_last = pick(2) == 0;
        fail_starts([this, refresh_last](int n) {
          if (n != commands::vpn::kMaxRecoveryAttempts || !refresh_last) return;
          accounts.reply_json("info", account(usable = changed_nodes()).dump());
          call(*program, "node:refresh");
        });
        kill_core();
        if (program->state().vpnDesired.load()) unsure = false;
        commands::vpn::watchdog_cycle(*program, {});
        during_start = nullptr;
        return std::string("core crash, restarts failing") + (refresh_last ? ", a refresh during the last" : "");
      }
    }
  }

  // The nodes offered: tray entries (id, name) and the selection check of every pool id.
  void expect_offered(const std::vector<std::pair<std::string, std::string>>& nodes, const std::string& what,
                      const std::string& done) {
    std::vector<std::pair<std::string, std::string>> tray;
    for (const auto& n : program->state().trayNodes.get()) tray.emplace_back(n.id, n.name);
    EXPECT_EQ(tray, nodes) << "tray: " << what << ", after " << done;
    for (const auto& [id, names] : kPool) {
      const bool listed = std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.first == id; });
      EXPECT_EQ(commands::selection::ensure_node_selectable(*program, id).has_value(), listed)
          << "selection check of " << id << ": " << what << ", after " << done;
    }
    const auto chosen = stored_node_of(*program);
    if (nodes.empty()) {
      EXPECT_FALSE(chosen) << "stored choice " << *chosen << " with nothing offered, after " << done;
      return;
    }
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& n) { return n.first == chosen; }))
        << "stored choice " << chosen.value_or("none") << ": " << what << ", after " << done;
  }

  // While the core runs: what it was started with is offered, and once connected it routes the stored
  // choice and mode. While it is down and the program knows it: the cached account's nodes.
  void check(const std::string& done) {
    if (service.running.load()) {
      std::vector<std::pair<std::string, std::string>> runs;
      for (const auto& name : started_proxies()) {
        for (const auto& [id, names] : kPool) {
          if (std::find(names.begin(), names.end(), name) != names.end()) runs.emplace_back(id, name);
        }
      }
      expect_offered(runs, "the core's proxies", done);
      auto status = call(*program, "vpn:getStatus");
      if (!status || (*status)["state"] != "connected") return;
      ++connected_steps;
      const auto settings = json::parse(*program->read_file("settings.json"));
      const auto chosen = stored_node_of(*program);
      const auto run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == chosen; });
      ASSERT_TRUE(run != runs.end()) << "stored choice " << chosen.value_or("none") << " after " << done;
      const auto mode = settings["proxyMode"];
      EXPECT_EQ(routed_through("PROXY"), mode == "smart" ? "AUTO" : run->second)
          << "the core's PROXY in mode " << mode << " after " << done;
      EXPECT_EQ(routed_through("FINAL"), mode == "global" ? "PROXY" : "DIRECT")
          << "the core's FINAL in mode " << mode << " after " << done;
      return;
    }
    if (unsure) return;
    std::vector<std::pair<std::string, std::string>> account_nodes;
    if (auto cached = commands::selection::read_cached_account(*program)) {
      for (const auto& n : commands::selection::configured_nodes(*cached)) {
        account_nodes.emplace_back(n.id_text(), n.node_name);
      }
    }
    expect_offered(account_nodes, "the cached account's (the core is down)", done);
  }

  std::mt19937 rng;
  int connected_steps = 0;
  // Whether the program has not been able to ask the service whether the core runs since it started or
  // last failed to reach it: it then offers what config.yaml lists, as the core may run it.
  bool unsure = false;
  json usable = json::array({node(7, "Tokyo 1"), node(9, "Oslo")});
  FakeApp* program = &app;
  std::vector<std::unique_ptr<FakeApp>> earlier;
};

TEST_F(Sequences, WhatIsOfferedAndRoutedIsWhatTheCoreRuns) {
  std::uint32_t seed = kDefaultSeed;
  if (const char* given = std::getenv("WEXO_SEQUENCE_SEED")) seed = static_cast<std::uint32_t>(std::stoul(given));
  std::cout << "[ sequence ] seed " << seed << " (WEXO_SEQUENCE_SEED replays it)\n";
  RecordProperty("seed", std::to_string(seed));
  rng.seed(seed);
  app.write_file("account-cache.json", account(usable).dump(2));
  ASSERT_TRUE(app::restore_persisted_state(app)) << "taken in as at start-up";
  unsure = true;

  std::ostringstream trail;
  for (int i = 1; i <= kSteps; ++i) {
    const auto done = step();
    trail << i << ": " << done << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed) + ", steps so far:\n" + trail.str());
    check(done);
    if (HasFailure()) break;
  }
  // A sequence that was hardly ever connected would check nothing.
  EXPECT_GE(connected_steps, kSteps / 20);
  std::cout << "[ sequence ] connected after " << connected_steps << " of " << kSteps << " steps\n";
  if (std::getenv("WEXO_SEQUENCE_TRAIL")) std::cout << trail.str();
}

}  // namespace
}  // namespace wexo::testing
