// A status probe taken outside a start or a stop never replaces the state the operation published: not while
// the operation runs ("connecting" stays until the start concludes), and not when the probe's answer is older
// than what the operation published meanwhile.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "commands/vpn/watchdog.hpp"
#include "running_config_fixture.hpp"
#include "support/hold.hpp"

namespace wexo::testing {
namespace {

using commands::vpn::watchdog_cycle;

// A probe that lands while a user's start waits for the core: before it answers, the service says the core
// is stopped. The watchdog looks right then, as a cycle may.
TEST_F(RunningConfig, AProbeDuringAStartLeavesConnectingAndTheWatchdogAlone) {
  struct Case {
    const char* name;
    std::function<void()> probe;
  };
  const Case cases[] = {
      {"account refresh", [this] { ASSERT_TRUE(invoke("node:refresh")); }},
      {"status read", [this] {
         auto status = invoke("vpn:getStatus");
         ASSERT_TRUE(status);
         EXPECT_EQ((*status)["state"], "connecting") << "the page is told the newer state";
       }},
      {"traffic poll", [this] { ASSERT_TRUE(invoke("vpn:getTraffic")); }},
      {"latency test", [this] { (void)invoke("node:testDelay"); }},
  };
  for (const auto& c : cases) {
    if (service.running.load()) {
      ASSERT_TRUE(invoke("vpn:stop")) << c.name;
    }
    app.clear_records();
    service.clear_log();

    std::string stored_during;
    bool active_during = true;
    std::atomic<bool> watched{false}, recovering{false};
    std::atomic<std::thread::id> watcher;
    std::jthread watching;
    app.on_emit = [&](std::string_view event) {
      if (event == "vpn:onStatus" && std::this_thread::get_id() == watcher.load()) recovering = true;
    };
    during_start = [&] {
      kill_core();  // not up yet: the service has not reported it running
      c.probe();
      stored_during = app.state().vpn_status().state;
      active_during = app.state().vpnActive.load();
      watching = std::jthread([&] {
        watcher = std::this_thread::get_id();
        watchdog_cycle(app, {});
        watched = true;
      });
      // Either the cycle leaves the start alone, or it has taken the start for a lost connection.
      while (!watched && !recovering) std::this_thread::yield();
      revive_core();
    };
    auto started = invoke("vpn:start");
    ASSERT_TRUE(started) << c.name << ": " << started.error().fmt_debug();
    watching.join();
    app.on_emit = nullptr;

    EXPECT_EQ(stored_during, "connecting") << c.name;
    EXPECT_FALSE(active_during) << c.name;
    EXPECT_EQ(status_states(), (std::vector<std::string>{"connecting", "connected"})) << c.name;
    EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 1u) << c.name;
    EXPECT_EQ(service_calls("POST", "/v1/runtime/stop"), 0u) << c.name;
    EXPECT_EQ(app.state().vpn_status().state, "connected") << c.name;
    EXPECT_TRUE(app.state().vpnActive.load()) << c.name;
  }
}

// The probe was answered before the operation and arrives after it: the operation's state stands.
TEST_F(RunningConfig, AStatusReadAnsweredBeforeAnOperationDoesNotReplaceItsState) {
  struct Case {
    const char* name;
    bool connected_first;
    const char* operation;
    const char* old_answer;
    const char* expected;
  };
  const Case cases[] = {
      {"a connect", false, "vpn:start", R"({"running":false,"state":"stopped"})", "connected"},
      {"a disconnect", true, "vpn:stop", R"({"running":true,"state":"running"})", "disconnected"},
  };
  for (const auto& c : cases) {
    if (service.running.load() != c.connected_first) {
      ASSERT_TRUE(invoke(c.connected_first ? "vpn:start" : "vpn:stop"));
    }
    app.clear_records();

    auto held = std::make_shared<Hold>();
    service.script("GET /v1/runtime/status", {ScriptedReply{.body = c.old_answer, .hold = held}});
    Result<json> read;
    std::jthread reading([&] { read = invoke("vpn:getStatus"); });
    ASSERT_TRUE(held->wait_arrived()) << c.name;
    service.script("GET /v1/runtime/status", {});
    auto done = invoke(c.operation);
    ASSERT_TRUE(done) << c.name << ": " << done.error().fmt_debug();
    const auto events_after_operation = status_events().size();
    held->open();
    reading.join();

    ASSERT_TRUE(read) << c.name << ": " << read.error().fmt_debug();
    EXPECT_EQ((*read)["state"], c.expected) << c.name << ": the read answers with the newer state";
    EXPECT_EQ(status_events().size(), events_after_operation) << c.name << ": the old answer reached the page";
    EXPECT_EQ(app.state().vpn_status().state, c.expected) << c.name;
    EXPECT_EQ(app.state().vpnActive.load(), std::string(c.expected) == "connected") << c.name;
  }
}

}  // namespace
}  // namespace wexo::testing
