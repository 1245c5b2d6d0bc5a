// Random sequences of what a user, the account service and the core do, checking after every step that
// while connected the nodes offered (tray, selection check) are exactly the proxies the core was started
// with and the stored choice is one of them. The seed is logged; WEXO_SEQUENCE_SEED replays one.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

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
    auto refreshed = call(*program, "node:refresh");
    store::testing::fail_rename_with(0);
    if (!kind.starts_with("failing")) {
      EXPECT_TRUE(refreshed) << refreshed.error().fmt_debug();
    }
    std::string nodes;
    for (const auto& n : next["nodes"]) nodes += " " + n["node_id"].dump() + " " + n["node_name"].get<std::string>() + ",";
    return "refresh " + kind + (fault_only ? "" : ":" + nodes);
  }

  std::string step() {
    switch (pick(10)) {
      case 0:
      case 1:
      case 2: return refresh();
      case 3: {
        auto started = call(*program, "vpn:start");
        return std::string("connect") + (started ? "" : " failed: " + started.error().code);
      }
      case 4: call(*program, "vpn:stop"); return "disconnect";
      case 5: {
        const char* mode = std::array{"split", "smart", "global"}[pick(3)];
        auto set = call(*program, "selection:set", json{{"mode", mode}});
        return std::string("mode ") + mode + (set ? "" : " refused: " + set.error().code);
      }
      case 6:
      case 7: {
        auto it = kPool.begin();
        std::advance(it, pick(kPool.size()));
        auto set = call(*program, "selection:set", json{{"nodeId", it->first}});
        return "node " + it->first + (set ? "" : " refused: " + set.error().code);
      }
      case 8: {
        // Earlier programs stay: ending one would drop the key protection folder the newest one uses.
        earlier.push_back(std::make_unique<FakeApp>());
        restart_into(*program, *earlier.back());
        program = earlier.back().get();
        return "restart";
      }
      default:
        // The core dies; the watchdog (when the VPN is wanted) brings it back, or gives up.
        kill_core();
        commands::vpn::watchdog_cycle(*program, {});
        return "core crash";
    }
  }

  // While connected: the tray and the selection check offer exactly the proxies the core was started with
  // (ids and names), and the stored choice is one of them.
  void check(const std::string& done) {
    auto status = call(*program, "vpn:getStatus");
    if (!status || (*status)["state"] != "connected") return;
    ++connected_steps;
    std::vector<std::pair<std::string, std::string>> runs, tray;
    for (const auto& name : started_proxies()) {
      for (const auto& [id, names] : kPool) {
        if (std::find(names.begin(), names.end(), name) != names.end()) runs.emplace_back(id, name);
      }
    }
    for (const auto& n : program->state().trayNodes.get()) tray.emplace_back(n.id, n.name);
    EXPECT_EQ(tray, runs) << "tray after " << done;
    for (const auto& [id, names] : kPool) {
      const bool run = std::any_of(runs.begin(), runs.end(), [&](const auto& r) { return r.first == id; });
      EXPECT_EQ(commands::selection::ensure_node_selectable(*program, id).has_value(), run)
          << "selection check of " << id << " after " << done;
    }
    const auto chosen = stored_node_of(*program);
    const auto chosen_run = std::find_if(runs.begin(), runs.end(), [&](const auto& r) { return r.first == chosen; });
    ASSERT_TRUE(chosen_run != runs.end()) << "stored choice " << chosen.value_or("none") << " after " << done;
    const auto mode = json::parse(*program->read_file("settings.json"))["proxyMode"];
    EXPECT_EQ(routed_through(), mode == "smart" ? "AUTO" : chosen_run->second)
        << "the core's PROXY in mode " << mode << " after " << done;
  }

  std::mt19937 rng;
  int connected_steps = 0;
  json usable = json::array({node(7, "Tokyo 1"), node(9, "Oslo")});
  FakeApp* program = &app;
  std::vector<std::unique_ptr<FakeApp>> earlier;
};

TEST_F(Sequences, WhileConnectedTheNodesOfferedAreThoseTheCoreRuns) {
  std::uint32_t seed = kDefaultSeed;
  if (const char* given = std::getenv("WEXO_SEQUENCE_SEED")) seed = static_cast<std::uint32_t>(std::stoul(given));
  std::cout << "[ sequence ] seed " << seed << " (WEXO_SEQUENCE_SEED replays it)\n";
  RecordProperty("seed", std::to_string(seed));
  rng.seed(seed);
  app.write_file("account-cache.json", account(usable).dump(2));

  std::ostringstream trail;
  for (int i = 1; i <= kSteps; ++i) {
    const auto done = step();
    trail << i << ": " << done << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed) + ", steps so far:\n" + trail.str());
    check(done);
    if (HasFailure()) break;
  }
  // A sequence that was hardly ever connected would check nothing.
  EXPECT_GE(connected_steps, kSteps / 10);
  std::cout << "[ sequence ] connected after " << connected_steps << " of " << kSteps << " steps\n";
  if (std::getenv("WEXO_SEQUENCE_TRAIL")) std::cout << trail.str();
}

}  // namespace
}  // namespace wexo::testing
