// The real VPN controller against the fake privileged service, a fake core control API and a scripted
// service manager, on the fake clock. A "dead" core is one whose control port nobody listens on.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/restore.hpp"
#include "commands/dispatch.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "control_api/endpoint.hpp"
#include "vpn_service/service_settings.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_app.hpp"
#include "support/fake_core_api.hpp"
#include "support/fake_service_manager.hpp"
#include "support/fake_vpn_service.hpp"
#include "support/scoped_env.hpp"

namespace wexo::testing {

// Node records as the account service sends them.
inline json node(std::int64_t id, std::string name, std::string type = "vless", bool pro_node = false) {
  // The address comes from a range reserved for documentation, so it belongs to no real host.
  return json{{"node_id", id},         {"node_name", std::move(name)}, {"node_type", std::move(type)},
              {"connect_add", "198.51.100.7"}, {"node_port", 443}, {"pro_node", pro_node}};
}

inline json account(json nodes, int enable = 1, std::uint64_t total = 0, std::uint64_t remaining = 0,
                    bool pro = true) {
  // "used" stays 0 whatever the other two figures are, so a test must not expect used and
  // remaining to add up to total.
  return json{{"uuid", "0f8c9a52-7d1e-4c3b-9a51-2b6f8e4d1c70"},
              {"enable", enable},
              {"pro", pro},
              {"traffic", {{"used", 0}, {"total", total}, {"remaining", remaining}}},
              {"nodes", std::move(nodes)}};
}

// SetUp stores node 7 as the selected one; without it here the stored choice would name no node.
inline json two_nodes() { return json::array({node(7, " Tokyo 1 "), node(9, "Oslo")}); }

class VpnFlows : public ::testing::Test {
 protected:
  static constexpr const char* kServiceSecret = "service-secret-for-tests";

  // The fakes start first because their ports are known only then. Environment and files follow,
  // and the restore comes last since it reads them.
  void SetUp() override {
    service.start();
    // The fake core gets the secret the program itself uses; with another one it could not tell
    // the program's requests from foreign ones.
    auto secret = control_api::control_api_secret();
    ASSERT_TRUE(secret);
    core = std::make_unique<FakeCoreApi>(*secret);
    core->start();
    control_api::testing::set_controller_port(static_cast<std::uint16_t>(core->port()));
    commands::vpn::testing::use_service_manager(&manager);
    manager.states = {platform::ServiceState::running};

    env.set(std::string(vpn_service::kEndpointVar), service.base_url());
    env.set("ProgramData", app.program_data_dir().string());
    env.set(std::string(vpn_service::kSecretVar), kServiceSecret);
    service.require_secret(kServiceSecret);
    // Values left in the caller's environment would change the timeouts and the service name that
    // tests expect.
    for (auto var : {vpn_service::kRequestTimeoutVar,
                     vpn_service::kStopTimeoutVar, vpn_service::kServiceNameVar}) {
      env.unset(std::string(var));
    }
    // The file holds plain text and is never run here; the start needs no real core, as the fake
    // service answers for it.
    const auto binary = vpn_service::runtime_binary_path();
    std::filesystem::create_directories(binary.parent_path());
    std::ofstream(binary) << "core";

    app.write_file("account-cache.json", account(two_nodes()).dump(2));
    // The selected id is stored as a string, while the account cache above carries it as a number.
    app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");
    ASSERT_TRUE(app::restore_persisted_state(app)) << "as at start-up";
  }

  // Both settings outlive the fixture, and the first is a pointer to its member: left in place, it
  // would dangle in the next test.
  void TearDown() override {
    commands::vpn::testing::use_service_manager(nullptr);
    control_api::testing::set_controller_port(0);
  }

  // The fake core keeps listening; only the port the program dials changes. So a revival takes
  // effect at once, and the core's request log survives the "death".
  void kill_core() { control_api::testing::set_controller_port(static_cast<std::uint16_t>(closed_port())); }
  void revive_core() { control_api::testing::set_controller_port(static_cast<std::uint16_t>(core->port())); }

  Result<json> invoke(std::string channel, json payload = nullptr) {
    return commands::dispatch_ipc(app, state::IpcInvokeRequest{std::move(channel), std::move(payload)});
  }

  // The "vpn:onStatus" payloads in order.
  std::vector<json> status_events() const { return app.payloads("vpn:onStatus"); }
  std::vector<std::string> status_states() const {
    std::vector<std::string> out;
    for (const auto& e : status_events()) out.push_back(e["state"]);
    return out;
  }

  // The path must match in full here, while core_calls below takes a prefix and so also counts
  // targets with a query string.
  std::size_t service_calls(std::string_view method, std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == method && r.path == path;
    return n;
  }
  std::size_t core_calls(std::string_view target_prefix) const {
    std::size_t n = 0;
    for (const auto& t : core->targets()) n += t.starts_with(target_prefix);
    return n;
  }

  std::filesystem::path work_file(std::string_view name) const { return app.data_dir() / "mihomo" / std::string(name); }

  // Members are destroyed in reverse order, so the environment declared first outlasts the app and
  // the fakes that were set up under it.
  ScopedEnv env;
  FakeApp app;
  FakeVpnService service;
  std::unique_ptr<FakeCoreApi> core;
  FakeServiceManager manager;
};

}  // namespace wexo::testing
