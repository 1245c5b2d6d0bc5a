// The VPN flows against a core that knows only the proxies of the configuration it was started with: the
// fake service reads the start request's config.yaml as the real one does, and the fake core refuses any
// other proxy. A start brings up a core that answers (one killed with kill_core comes back).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "app/restore.hpp"
#include "commands/account/key_store.hpp"
#include "support/fake_account_service.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {

class RunningConfig : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    ASSERT_TRUE(commands::account::save_account_key(app, "key-1"));
    // The new account drops node 7 (" Tokyo 1 ", in use) and brings node 12.
    accounts.reply_json("info", account(json::array({node(9, "Oslo"), node(12, "Lima")})).dump());
    service.on_start = [this](const std::string& config_path) {
      std::vector<std::string> names;
      for (const auto& proxy : YAML::LoadFile(config_path)["proxies"]) names.push_back(proxy["name"].as<std::string>());
      core->know_proxies(names);
      {
        std::lock_guard lock(started_mutex);
        started = std::move(names);
        started_selections = core->selections().size();
      }
      revive_core();
      if (auto during = std::exchange(during_start, nullptr)) during();
    };
  }

  // Connects on node 7.
  void connect() {
    auto started = invoke("vpn:start");
    ASSERT_TRUE(started) << started.error().fmt_debug();
    app.clear_records();
  }

  // The proxy names of the configuration the core was last started with, and the core's selection of a
  // group since then (none before the start applied one).
  std::vector<std::string> started_proxies() {
    std::lock_guard lock(started_mutex);
    return started;
  }
  std::optional<std::string> routed_through(std::string_view group = "PROXY") {
    const auto all = core->selections();
    std::lock_guard lock(started_mutex);
    std::optional<std::string> out;
    for (std::size_t i = started_selections; i < all.size(); ++i) {
      if (all[i].group == group) out = all[i].name;
    }
    return out;
  }

  // The privileged service stops answering (its port closed) while the service manager still says it runs;
  // false: it answers again.
  void service_unreachable(bool unreachable) {
    env.set(std::string(vpn_service::kEndpointVar),
            unreachable ? "http://127.0.0.1:" + std::to_string(closed_port()) : service.base_url());
  }
  // From now on every start request brings up a core that never answers; `also` runs inside each start with
  // its number (1 for the first). during_start = nullptr ends it.
  void fail_starts(std::function<void(int)> also = {}, int done = 0) {
    during_start = [this, also, done] {
      kill_core();
      if (also) also(done + 1);
      fail_starts(also, done + 1);
    };
  }

  static Result<json> call(FakeApp& of, std::string channel, json payload = nullptr) {
    return commands::dispatch_ipc(of, state::IpcInvokeRequest{std::move(channel), std::move(payload)});
  }
  static std::optional<std::string> stored_node_of(const FakeApp& of) {
    const auto settings = json::parse(*of.read_file("settings.json"));
    if (settings["selectedNodeId"].is_null()) return std::nullopt;
    return settings["selectedNodeId"].get<std::string>();
  }
  std::optional<std::string> stored_node() const { return stored_node_of(app); }
  std::vector<std::string> tray_ids() { return tray_ids_of(app); }
  static std::vector<std::string> tray_ids_of(FakeApp& of) {
    std::vector<std::string> out;
    for (const auto& n : of.state().trayNodes.get()) out.push_back(n.id);
    return out;
  }
  // The program started again by the same user on the data folder of `from` (the key protection folder is
  // the user's too), its state restored as at start-up.
  static void restart_into(FakeApp& from, FakeApp& restarted) {
    const auto copy = [](const std::filesystem::path& a, const std::filesystem::path& b) {
      std::filesystem::copy(a, b, std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
    };
    copy(from.data_dir(), restarted.data_dir());
    if (const auto keys = from.data_dir().parent_path() / "keys"; std::filesystem::exists(keys)) {
      copy(keys, restarted.data_dir().parent_path() / "keys");
    }
    ASSERT_TRUE(app::restore_persisted_state(restarted));
  }
  void restart_into(FakeApp& restarted) { restart_into(app, restarted); }
  // The ids of the account A/B nodes by the names the core knows them by.
  inline static const std::map<std::string, std::string> kNameOf{{"7", "Tokyo 1"}, {"9", "Oslo"}, {"12", "Lima"}};
  // The ids of kNameOf's nodes the core was last started with, in its order.
  std::vector<std::string> started_ids() {
    std::vector<std::string> out;
    for (const auto& name : started_proxies()) {
      for (const auto& [id, n] : kNameOf) {
        if (n == name) out.push_back(id);
      }
    }
    return out;
  }
  // The ids of the nodes the page shows selectable ("account:getInfo").
  static std::set<std::string> page_selectable(FakeApp& of) {
    std::set<std::string> out;
    const auto info = call(of, "account:getInfo");
    EXPECT_TRUE(info);
    if (!info) return out;
    for (const auto& n : (*info)["nodes"]) {
      if (n["selectable"].get<bool>()) out.insert(n["id"].get<std::string>());
    }
    return out;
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
  // Runs once inside the next start request, after the core read its configuration and before the service
  // reports it running.
  std::function<void()> during_start;

 private:
  std::mutex started_mutex;
  std::vector<std::string> started;
  std::size_t started_selections = 0;
};

}  // namespace wexo::testing
