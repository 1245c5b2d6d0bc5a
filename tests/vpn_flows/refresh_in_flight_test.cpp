// A stop or a quit never waits for an account refresh that is still asking the account service, and the
// refresh that answers afterwards changes nothing the stop decided.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "commands/account/key_store.hpp"
#include "commands/account/refresh.hpp"
#include "support/exit_path.hpp"
#include "support/fake_account_service.hpp"
#include "support/file_watch.hpp"
#include "support/hold.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

using namespace std::chrono_literals;

// Longer than any stop may take, so a stop that waits for the answer shows.
constexpr auto kServiceDelay = 2500ms;
constexpr auto kStopLimit = 1500ms;

class RefreshInFlight : public VpnFlows {
 protected:
  void SetUp() override {
    VpnFlows::SetUp();
    ASSERT_TRUE(commands::account::save_account_key(app, "key-1"));
    accounts.reply("info", FakeAccountService::Reply{
                               .status = 200,
                               .body = account(json::array({node(7, " Tokyo 1 "), node(9, "Oslo"), node(12, "Lima")}))
                                           .dump(),
                               .head_delay = kServiceDelay});
  }

  // Runs the refresh on its own thread and returns once the account service has its request.
  std::jthread refresh_in_flight(std::function<void()> refresh) {
    const auto before = accounts.request_count();
    std::jthread thread(std::move(refresh));
    while (accounts.request_count() == before) std::this_thread::sleep_for(1ms);
    return thread;
  }

  template <class F>
  static std::chrono::milliseconds timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  }

  // What the stop decided, and that the late refresh left it so: no status after the stop's, no pending file
  // for a core that no longer runs.
  void expect_stop_kept(const std::string& name, std::size_t status_events_after_stop) {
    EXPECT_EQ(status_events().size(), status_events_after_stop) << name;
    EXPECT_EQ(app.state().vpn_status().state, "disconnected") << name;
    EXPECT_FALSE(app.state().vpnDesired.load()) << name;
    EXPECT_FALSE(app.state().vpnActive.load()) << name;
    EXPECT_FALSE(service.running.load()) << name;
    EXPECT_FALSE(std::filesystem::exists(work_file("config.pending.yaml"))) << name;
    EXPECT_NE(read_bytes(work_file("config.yaml")).find("Lima"), std::string::npos)
        << name << ": the late answer went straight to config.yaml";
  }

  static std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FakeAccountService accounts;
};

TEST_F(RefreshInFlight, StopDoesNotWaitForTheAccountService) {
  struct Case {
    const char* name;
    std::function<Status()> refresh;
  };
  const Case cases[] = {
      {"node:refresh",
       [this]() -> Status {
         TRY(invoke("node:refresh"));
         return {};
       }},
      {"scheduled refresh", [this] { return commands::account::scheduled_refresh_step(app); }},
      {"account:reset",
       [this]() -> Status {
         TRY(invoke("account:reset"));
         return {};
       }},
  };
  accounts.reply_json("reset", "{}");
  for (const auto& c : cases) {
    app.write_file("account-cache.json", account(two_nodes()).dump(2));
    std::filesystem::remove(work_file("config.pending.yaml"));
    auto started = invoke("vpn:start");
    ASSERT_TRUE(started) << c.name << ": " << started.error().fmt_debug();
    app.clear_records();

    Status refreshed;
    auto refreshing = refresh_in_flight([&] { refreshed = c.refresh(); });
    Result<json> stopped;
    const auto took = timed([&] { stopped = invoke("vpn:stop"); });
    ASSERT_TRUE(stopped) << c.name << ": " << stopped.error().fmt_debug();
    EXPECT_LT(took, kStopLimit) << c.name;
    const auto events_after_stop = status_events().size();
    refreshing.join();

    ASSERT_TRUE(refreshed) << c.name << ": " << refreshed.error().fmt_debug();
    expect_stop_kept(c.name, events_after_stop);
  }
}

TEST_F(RefreshInFlight, QuitDoesNotWaitForTheAccountService) {
  ASSERT_TRUE(invoke("vpn:start"));
  app.clear_records();
  Status refreshed;
  auto refreshing = refresh_in_flight([&] { refreshed = commands::account::scheduled_refresh_step(app); });
  bool ended = false;
  const auto took = timed([&] { ended = exit_and_wait(app); });
  EXPECT_TRUE(ended);
  EXPECT_LT(took, kStopLimit);
  EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 1u);
  EXPECT_EQ(app.count("remove_tray"), 1);
  const auto events_after_quit = status_events().size();
  refreshing.join();
  ASSERT_TRUE(refreshed) << refreshed.error().fmt_debug();
  expect_stop_kept("quit", events_after_quit);
}

// A refresh writes between the start's first read of the account and its write of config.yaml: the start
// renders, and gates, the account cached when it writes.
TEST_F(RefreshInFlight, StartRendersTheAccountCachedWhenItWritesTheConfiguration) {
  struct Case {
    const char* name;
    json refreshed;
    const char* error;  // nullptr: the start succeeds
  };
  const Case cases[] = {
      {"other nodes", account(json::array({node(9, "Oslo"), node(12, "Lima")})), nullptr},
      {"disabled", account(two_nodes(), 0), "ACCOUNT_DISABLED"},
  };
  for (const auto& c : cases) {
    app.write_file("account-cache.json", account(two_nodes()).dump(2));
    app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");
    app.clear_records();
    service.clear_log();
    accounts.reply_json("info", c.refreshed.dump());

    // The refresh holds accountLock, its answer not yet written, while its status probe waits.
    auto probe = std::make_shared<Hold>();
    service.script("GET /v1/runtime/status", {ScriptedReply{.body = R"({"running":false,"state":"stopped"})",
                                                            .hold = probe}});
    Result<json> refreshed;
    std::jthread refreshing([&] { refreshed = invoke("node:refresh"); });
    ASSERT_TRUE(probe->wait_arrived()) << c.name;
    FileReadWatch cache_read(app.file("account-cache.json"));
    Result<json> started;
    std::jthread starting([&] { started = invoke("vpn:start"); });
    ASSERT_TRUE(cache_read.wait_read()) << c.name << ": the start never read the account";
    service.script("GET /v1/runtime/status", {});
    probe->open();
    refreshing.join();
    starting.join();

    ASSERT_TRUE(refreshed) << c.name << ": " << refreshed.error().fmt_debug();
    if (c.error) {
      ASSERT_FALSE(started) << c.name;
      EXPECT_EQ(started.error().code, c.error) << c.name;
      EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 0u) << c.name;
      continue;
    }
    ASSERT_TRUE(started) << c.name << ": " << started.error().fmt_debug();
    const auto config = read_bytes(work_file("config.yaml"));
    EXPECT_NE(config.find("Lima"), std::string::npos) << c.name << ": the core started on the older account";
    EXPECT_EQ(config.find("Tokyo"), std::string::npos) << c.name;
    ASSERT_TRUE(invoke("vpn:stop")) << c.name;
  }
}

}  // namespace
}  // namespace wexo::testing
