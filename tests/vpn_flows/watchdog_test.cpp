// The watchdog against a core that dies, one cycle at a time on the fake clock.
#include <algorithm>
#include <atomic>
#include <thread>

#include <httplib.h>

#include "commands/vpn/watchdog.hpp"
#include "app/app.hpp"
#include "commands/vpn/status.hpp"
#include "support/log_capture.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

using commands::vpn::watchdog_cycle;

// The tests call watchdog_cycle themselves, one pass per call, so no background loop competes with
// them for the state.
class Watchdog : public VpnFlows {
 protected:
  void connect() {
    auto reply = invoke("vpn:start");
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(reply) << reply.error().fmt_debug();
    app.clear_records();
    service.clear_log();
  }

  // The recovery pauses among the clock's sleeps (readiness and service pauses are shorter).
  std::vector<std::uint64_t> long_sleeps() const {
    std::vector<std::uint64_t> out;
    for (auto ms : app.clock_.sleeps()) {
      // The limit keeps the cycle's own 2000 ms pause and the recovery's pauses, which start at
      // 2000 ms, and drops shorter ones such as the 500 ms between status reads.
      if (ms >= 2000) out.push_back(ms);
    }
    return out;
  }

  // Start requests from now on run this first.
  void on_start(std::function<void()> hook) {
    service.on_start = [hook](const std::string&) { hook(); };
  }
};

// The first cycle has no wish to guard. The second has one, but a start is in progress: although
// the core is dead, the cycle must neither call the service nor touch "connecting".
TEST_F(Watchdog, IdleWithoutWishAndDuringAStart) {
  EXPECT_TRUE(watchdog_cycle(app, {}));
  app.state().vpnDesired = true;
  app.state().set_vpn_status("connecting", std::nullopt);
  kill_core();
  EXPECT_TRUE(watchdog_cycle(app, {}));
  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_EQ(app.state().vpn_status().state, "connecting");
  // One 2000 ms pause for each cycle and nothing more, so no recovery pause was begun.
  EXPECT_EQ(app.clock_.sleeps(), (std::vector<std::uint64_t>{2000, 2000}));
}

TEST_F(Watchdog, HealthyCoreCostsOneProbe) {
  connect();
  // The start has already asked the core, so only the difference counts.
  const auto before = core->targets().size();
  EXPECT_TRUE(watchdog_cycle(app, {}));
  EXPECT_EQ(core->targets().size(), before + 1);
  EXPECT_TRUE(app.events().empty());
}

class RecoveryOnAttempt : public Watchdog, public ::testing::WithParamInterface<int> {};

TEST_P(RecoveryOnAttempt, ReconnectsAfterFailedAttempts) {
  const int n = GetParam();
  connect();
  kill_core();
  std::atomic<int> starts{0};
  // The hook runs while the service handles the start request, so the core is already back when
  // attempt n checks whether it is ready.
  on_start([&] {
    if (++starts == n) revive_core();
  });

  EXPECT_TRUE(watchdog_cycle(app, {}));
  EXPECT_EQ(starts.load(), n);
  const auto states = status_states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), "reconnecting");
  EXPECT_EQ(states.back(), "connected");
  // Each failed attempt shows its stop's final status and then "reconnecting" with the start's error.
  int failures = 0;
  for (const auto& e : status_events()) {
    // The first "reconnecting" precedes any start and must not carry this text. With n = 3, starts
    // 1 and 2 fail and the third succeeds, which gives two matches; with n = 1 there are none.
    failures += e["state"] == "reconnecting" && e["detail"] == "Cannot reach mihomo control API after process start";
  }
  EXPECT_EQ(failures, n - 1);
  std::vector<std::uint64_t> expected{2000};
  // The leading 2000 is the cycle's own pause, then each attempt waits twice as long as the one
  // before. For n = 3 the list is 2000, 2000, 4000, 8000.
  for (int i = 0; i < n; ++i) expected.push_back(2000ull << i);
  EXPECT_EQ(long_sleeps(), expected);
  EXPECT_TRUE(app.state().vpnDesired.load());
  EXPECT_FALSE(app.state().vpnRecovering.load());
  EXPECT_EQ(app.state().vpn_status().state, "connected");
  EXPECT_GE(app.count("tray_refresh"), 2);
}

// The first attempt, a middle one and the last one allowed; the test below covers the case where
// the fifth fails too.
INSTANTIATE_TEST_SUITE_P(Attempts, RecoveryOnAttempt, ::testing::Values(1, 3, 5));

TEST_F(Watchdog, FiveFailedAttemptsEndInErrorAndNoWish) {
  connect();
  kill_core();
  EXPECT_TRUE(watchdog_cycle(app, {}));
  // After the cycle's pause come five recovery pauses, 62 seconds together, spent on the fake
  // clock only.
  EXPECT_EQ(long_sleeps(), (std::vector<std::uint64_t>{2000, 2000, 4000, 8000, 16000, 32000}));
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 5u);
  // Dropping the wish is what keeps the next cycle idle, although the core is still dead.
  EXPECT_FALSE(app.state().vpnDesired.load());
  EXPECT_FALSE(app.state().vpnRecovering.load());
  const auto last = status_events().back();
  EXPECT_EQ(last["state"], "error");
  EXPECT_EQ(last["detail"], "Cannot reach mihomo control API after process start");

  app.clear_records();
  service.clear_log();
  EXPECT_TRUE(watchdog_cycle(app, {}));
  EXPECT_EQ(service.request_count(), 0u) << "given up: idle until the next start";
}

// The user's press lands between the last attempt's failure and the give-up: what the user did stands,
// guarded by the watchdog as any connection.
TEST_F(Watchdog, AConnectMadeDuringTheLastAttemptStands) {
  struct Case {
    const char* name;
    std::vector<const char*> presses;
  };
  const Case cases[] = {
      {"connect", {"vpn:toggle"}},
      {"disconnect, then connect", {"vpn:stop", "vpn:start"}},
  };
  for (const auto& c : cases) {
    connect();
    kill_core();
    bool pressed = false;
    LogHook last_attempt(commands::vpn::kLogTarget, [&](std::string_view line) {
      // The flag is set before the presses, so lines logged by those very operations cannot set
      // them off again.
      if (pressed || !line.starts_with("[watchdog] Reconnect attempt 5 failed")) return;
      pressed = true;
      // The core must be back before the presses, or the user's own start would fail as the five
      // attempts did.
      revive_core();
      for (const char* channel : c.presses) {
        auto done = invoke(channel);
        ASSERT_TRUE(done) << c.name << ": " << done.error().fmt_debug();
      }
    });
    EXPECT_TRUE(watchdog_cycle(app, {}));
    ASSERT_TRUE(pressed) << c.name;

    EXPECT_EQ(app.state().vpn_status().state, "connected") << c.name;
    EXPECT_EQ(status_states().back(), "connected") << c.name;
    EXPECT_TRUE(app.state().vpnDesired.load()) << c.name;
    EXPECT_FALSE(app.state().vpnRecovering.load()) << c.name;
    EXPECT_TRUE(service.running.load()) << c.name;

    // Still guarded: the next death of the core is recovered.
    kill_core();
    on_start([this] { revive_core(); });
    // The log already holds the five failed starts and the user's own, so the check below is for
    // exactly one more.
    const auto starts = service_calls("POST", "/v1/runtime/start");
    EXPECT_TRUE(watchdog_cycle(app, {}));
    EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), starts + 1) << c.name;
    EXPECT_EQ(app.state().vpn_status().state, "connected") << c.name;
    // Left in place, the hook would revive the core on the first attempt of the next case, and the
    // line about attempt 5 that triggers the presses would never appear.
    service.on_start = nullptr;
  }
}

// Between two attempts the core is down and the service says so; the program is still reconnecting, and a
// probe then (the page's status read, its traffic poll) leaves that state as it is.
TEST_F(Watchdog, AProbeBetweenAttemptsLeavesReconnecting) {
  for (const char* channel : {"vpn:getStatus", "vpn:getTraffic"}) {
    connect();
    kill_core();
    std::string stored_then;
    LogHook first_attempt(commands::vpn::kLogTarget, [&](std::string_view line) {
      // An empty stored_then means that the probe has not run yet; it is filled in below, after
      // the read.
      if (!stored_then.empty() || !line.starts_with("[watchdog] Reconnect attempt 1 failed")) return;
      auto read = invoke(channel);
      ASSERT_TRUE(read) << channel << ": " << read.error().fmt_debug();
      if (std::string_view(channel) == "vpn:getStatus") {
        EXPECT_EQ((*read)["state"], "reconnecting");
      }
      stored_then = app.state().vpn_status().state;
      // Only now may the core return: attempt 2 then succeeds, while the probe above still met a
      // core that was down.
      revive_core();
    });
    EXPECT_TRUE(watchdog_cycle(app, {}));

    EXPECT_EQ(stored_then, "reconnecting") << channel;
    const auto states = status_states();
    // connect() cleared the events at the start of this round, so the count covers one channel. A
    // probe that published its answer would add a second "disconnected".
    EXPECT_EQ(std::count(states.begin(), states.end(), "disconnected"), 1) << channel << ": only the attempt's stop";
    EXPECT_EQ(states.back(), "connected") << channel;
    EXPECT_TRUE(app.state().vpnDesired.load()) << channel;
  }
}

TEST_F(Watchdog, CoreThatAnswersAgainAfterThePauseNeedsNoStopOrStart) {
  connect();
  const auto old_connected_at = app.state().vpn_status().connectedAtMs;
  // The 503 fails the cycle's first check and begins the recovery; the second reply answers the
  // check made after the recovery's pause. Hence one pause of each kind below and no request to
  // the service.
  core->script("version", {ScriptedReply{.status = 503}, ScriptedReply{.body = R"({"version":"test"})"}});
  EXPECT_TRUE(watchdog_cycle(app, {}));
  EXPECT_EQ(service.request_count(), 0u);
  EXPECT_EQ(status_states(), (std::vector<std::string>{"reconnecting", "connected"}));
  EXPECT_EQ(long_sleeps(), (std::vector<std::uint64_t>{2000, 2000}));
  const auto status = app.state().vpn_status();
  // The reconnection gets a fresh stamp even though the core was never restarted, and no pause
  // follows it, so it equals the clock's present time.
  EXPECT_EQ(status.connectedAtMs, app.clock_.now_millis());
  EXPECT_NE(status.connectedAtMs, old_connected_at);
}

TEST_F(Watchdog, ExitLandingDuringRecoveryIsNotUndoneByItsStart) {
  connect();
  kill_core();
  std::jthread exiting;
  service.on("POST", "/v1/runtime/stop", [&](const httplib::Request&, httplib::Response& res) {
    // The first stop is the recovery's: quitting begins while it holds vpnOperationLock.
    if (!exiting.joinable()) {
      // The exit needs its own thread: the recovery keeps the lock until this handler replies, so
      // an exit waiting for the lock in here would block both.
      exiting = std::jthread([&] { app::on_exit_requested(app, [] {}); });
      while (!app.state().quitting.load()) std::this_thread::yield();
    }
    // This handler answers in place of the fake's usual one, so it has to clear the flag itself.
    service.running = false;
    res.set_content(R"({"running":false})", "application/json");
  });

  EXPECT_TRUE(watchdog_cycle(app, {}));
  // The exit thread has to finish first, so that the task it starts is known to join_tasks.
  exiting.join();
  app.join_tasks();  // the stop before exit
  EXPECT_EQ(service_calls("POST", "/v1/runtime/start"), 0u);
  EXPECT_FALSE(service.running.load());
  EXPECT_FALSE(app.state().vpnDesired.load());
  // A recovery cut short by quitting is not a failed one, so it must not end as an error shown to
  // the user.
  EXPECT_NE(app.state().vpn_status().state, "error");
  const auto calls = app.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "remove_tray"), calls.end());
}

TEST_F(Watchdog, LoopEndsOnShutdown) {
  std::stop_source stop;
  // The stop is requested before the cycle begins. The other tests pass an empty token, which can
  // never report a stop, and so expect true.
  stop.request_stop();
  EXPECT_FALSE(watchdog_cycle(app, stop.get_token()));
}

}  // namespace
}  // namespace wexo::testing
