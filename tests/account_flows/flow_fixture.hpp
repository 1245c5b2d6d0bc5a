// The account flows against the fake account service, the fake privileged service and a fake core control
// API; the VPN counts as connected when the service says its core runs and the core answers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "account_flows/fixtures.hpp"
#include "commands/account/key_store.hpp"
#include "commands/dispatch.hpp"
#include "control_api/endpoint.hpp"
#include "platform/data_protection.hpp"
#include "vpn_service/service_settings.hpp"
#include "support/fake_account_service.hpp"
#include "support/fake_core_api.hpp"
#include "support/fake_vpn_service.hpp"
#include "support/scoped_env.hpp"

namespace wexo::testing {

// Gives each test its own fake application and three fake services, and points the program at them
// through environment variables and test overrides. A test usually stores a key, sets the replies,
// calls invoke and then checks the request log and the files. Members are destroyed in reverse
// order, so env goes last, after the fakes.
class AccountFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_protection_key_dir(app.program_data_dir() / "userkey");
    vpn.start();
    // The fake core is built with the same secret the program will use, and is started before its
    // port is read.
    auto secret = control_api::control_api_secret();
    ASSERT_TRUE(secret);
    core = std::make_unique<FakeCoreApi>(*secret);
    core->start();
    control_api::testing::set_controller_port(static_cast<std::uint16_t>(core->port()));
    env.set(std::string(vpn_service::kEndpointVar), vpn.base_url());
    env.set("ProgramData", app.program_data_dir().string());
    // Unset so that values from the developer's shell do not leak in. The host and port variables
    // need no such care: control_base_url ignores them once the endpoint is set.
    for (auto var : {vpn_service::kSecretVar, vpn_service::kRequestTimeoutVar,
                     vpn_service::kStopTimeoutVar, vpn_service::kServiceNameVar}) {
      env.unset(std::string(var));
    }
  }

  void TearDown() override {
    // Both settings outlive the fixture, so they are reset before the next test.
    control_api::testing::set_controller_port(0);
    platform::testing::set_protection_key_dir(std::nullopt);
  }

  void store_key(std::string_view key) { ASSERT_TRUE(commands::account::save_account_key(app, key)); }
  void serve_account(const json& account) { accounts.reply_json("info", account.dump()); }
  // The core has been started in SetUp, so the service's flag is the missing half of a connection.
  void connect() { vpn.running = true; }

  Result<json> invoke(std::string channel, json payload = nullptr) {
    return commands::dispatch_ipc(app, state::IpcInvokeRequest{std::move(channel), std::move(payload)});
  }

  // Requests the account service saw for an action, and the key each carried.
  std::size_t account_calls(std::string_view action) const {
    std::size_t n = 0;
    for (const auto& r : accounts.requests()) n += r.query.starts_with("act=" + std::string(action));
    return n;
  }

  void write_work_file(std::string_view name, std::string_view text) {
    std::filesystem::create_directories(app.data_dir() / "mihomo");
    app.write_file("mihomo/" + std::string(name), text);
  }
  std::optional<std::string> work_file(std::string_view name) const {
    return app.read_file("mihomo/" + std::string(name));
  }

  // The three files nothing may lose.
  struct Files {
    // optional keeps a missing file apart from an empty one, so a file created or deleted shows up
    // in the comparison.
    std::optional<std::string> settings, config, cache;
    bool operator==(const Files&) const = default;
  };
  Files files() const {
    return {app.read_file("settings.json"), app.read_file("config.json"), app.read_file("account-cache.json")};
  }

  ScopedEnv env;
  FakeApp app;
  FakeAccountService accounts;
  FakeVpnService vpn;
  std::unique_ptr<FakeCoreApi> core;
};

}  // namespace wexo::testing
