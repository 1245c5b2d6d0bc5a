// A new user's whole road through the dispatcher: key entered, account cached, core installed, connected,
// switched, traffic and latency read, account refreshed while connected, disconnected.
#include <httplib.h>

#include "commands/runtime/download.hpp"
#include "http/transfer.hpp"
#include "support/fake_account_service.hpp"
#include "support/files.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

// Holds the outside world of a first run: an account service, an HTTPS server offering the core,
// and an install route that really copies the file. The single test then goes through dispatcher
// commands in order, each step relying on the state the one before left on disk or in the service.
class Journey : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    // A fresh user: no cached account, no settings, no core.
    std::filesystem::remove_all(app.data_dir());
    std::filesystem::remove(vpn_service::runtime_binary_path());

    // The handler reads core_bytes at request time, so the served body and the sha256 in the
    // account service's answer below come from the same string.
    downloads.on("GET", "/mihomo", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(core_bytes, "application/octet-stream");
    });
    downloads.start();
    // This setting lives outside the fixture, so TearDown has to clear it or later tests would
    // keep this server's certificate file.
    http::testing::set_ca_file(downloads.ca_file());
    // Copies from the path named in the request, which lets the test compare the installed file
    // with the served bytes; overwriting lets a repeated install succeed.
    service.on("POST", "/v1/runtime/install", [](const httplib::Request& req, httplib::Response& res) {
      const auto source = json::parse(req.body)["sourcePath"].get<std::string>();
      std::filesystem::copy_file(source, vpn_service::runtime_binary_path(),
                                 std::filesystem::copy_options::overwrite_existing);
      res.set_content("{}", "application/json");
    });
    accounts.reply_json("info", account(two_nodes(), 1, 10'000'000, 9'000'000, false).dump());
    accounts.reply_json("get_mihomo_core_url",
                        json{{"cores",
                              {{"linux-x64",
                                {{"url", downloads.base_url() + "/mihomo"}, {"sha256", sha256_hex(core_bytes)}}}}}}
                            .dump());
  }
  void TearDown() override {
    http::testing::set_ca_file(std::nullopt);
    VpnFlows::TearDown();
  }

  FakeAccountService accounts;
  FakePeer downloads{FakePeer::Scheme::https};
  std::string core_bytes = std::string(70000, 'c');
};

TEST_F(Journey, FirstKeyToConnectedAndBack) {
  // With no key stored the toggle is refused, before anything has been installed.
  auto without_key = invoke("vpn:toggle");
  ASSERT_FALSE(without_key);
  EXPECT_EQ(without_key.error().code, "KEY_MISSING");

  auto account_payload = invoke("key:replace", json{{"key", "  my-key  "}});
  ASSERT_TRUE(account_payload) << account_payload.error().fmt_debug();
  EXPECT_EQ((*account_payload)["nodes"].size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(app.file("account-cache.json")));
  EXPECT_EQ(accounts.requests().back().query.find("my-key") != std::string::npos, true);
  // The exact comparison shows the surrounding spaces were trimmed; the substring search in the
  // query would not.
  EXPECT_EQ(*invoke("key:get"), (json{{"key", "my-key"}}));

  auto ensured = invoke("runtime:ensure");
  ASSERT_TRUE(ensured) << ensured.error().fmt_debug();
  EXPECT_EQ((*ensured)["state"], "ready");
  EXPECT_EQ(read_bytes(vpn_service::runtime_binary_path()), core_bytes);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/install"), 1u);

  // Drops earlier records so the status list below holds just this toggle's two transitions.
  app.clear_records();
  auto connected = invoke("vpn:toggle");
  ASSERT_TRUE(connected) << connected.error().fmt_debug();
  EXPECT_EQ((*connected)["state"], "connected");
  EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "connected"}));
  EXPECT_FALSE(core->selections().empty());

  ASSERT_TRUE(invoke("selection:set", json{{"mode", "smart"}, {"nodeId", nullptr}}));
  // Smart mode makes two selections in order, PROXY to AUTO and then FINAL to DIRECT, so the last
  // entry is FINAL and the one before it PROXY.
  EXPECT_EQ(core->selections().back(), (FakeCoreApi::Selection{"FINAL", "DIRECT"}));
  EXPECT_EQ(core->selections()[core->selections().size() - 2], (FakeCoreApi::Selection{"PROXY", "AUTO"}));

  core->upload = 10;
  core->download = 20;
  auto traffic = invoke("vpn:getTraffic");
  ASSERT_TRUE(traffic);
  EXPECT_EQ((*traffic)["downloadTotal"], 20);

  auto delays = invoke("node:testDelay");
  ASSERT_TRUE(delays) << delays.error().fmt_debug();
  EXPECT_TRUE(delays->is_array());

  // A refreshed node list while connected waits in config.pending.yaml for the next connection.
  accounts.reply_json("info", account(json::array({node(7, "Tokyo 1"), node(12, "Lima")}), 1, 0, 0, false).dump());
  ASSERT_TRUE(invoke("node:refresh"));
  ASSERT_TRUE(std::filesystem::exists(work_file("config.pending.yaml")));
  // Read before disconnecting, because the disconnect moves this content into config.yaml and the
  // pending file is gone afterwards.
  const auto pending = read_bytes(work_file("config.pending.yaml"));
  EXPECT_NE(pending.find("Lima"), std::string::npos);

  auto disconnected = invoke("vpn:toggle");
  ASSERT_TRUE(disconnected) << disconnected.error().fmt_debug();
  EXPECT_EQ((*disconnected)["state"], "disconnected");
  // Byte equality shows the pending configuration was applied whole, so the next connection starts
  // with Lima.
  EXPECT_EQ(read_bytes(work_file("config.yaml")), pending);
  EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml")));
}

}  // namespace
}  // namespace wexo::testing
