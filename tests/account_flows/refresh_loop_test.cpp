/*
 * Tests the background loop that refreshes the account, using a clock that moves only when a test
 * says so. The loop refreshes once at start, reads the interval from the settings, and then waits
 * for the timer, a settings change or a stop request. A timer leads to another refresh, while a
 * settings change only makes it read the interval again. Tests synchronize on the number of waits
 * recorded by the clock, which counts up over the whole test. Short real sleeps appear where
 * nothing observable is expected to happen.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "account_flows/fixtures.hpp"
#include "commands/account/refresh_loop.hpp"
#include "commands/account/key_store.hpp"
#include "commands/dispatch.hpp"
#include "app/app.hpp"
#include "platform/data_protection.hpp"
#include "support/fake_account_service.hpp"
#include "support/log_capture.hpp"
#include "support/manual_clock.hpp"

namespace wexo {
namespace {
using namespace commands::account;
using testing::FakeApp;
using testing::ManualClock;

// A host whose background waits block until the test moves its clock.
class ClockedApp : public FakeApp {
 public:
  // Stopping and joining has to happen here and not in the base class: the loop calls clock(), and
  // once this destructor has finished, `manual` is gone and the call would no longer reach this
  // override.
  ~ClockedApp() override {
    state().shutdown.request_stop();
    join_tasks();
  }
  lib::Clock& clock() override { return manual; }
  ManualClock manual;
};

constexpr std::uint64_t kHour = 3'600'000;

// Goes through the real settings channel, so the write also raises the change signal the loop
// listens to. It sends a whole settings object, which sets the selected node to null as well.
Result<json> set_refresh(FakeApp& app, const char* interval) {
  return commands::dispatch_ipc(app, {"settings:set", json{{"proxyMode", "split"},
                                                            {"selectedNodeId", nullptr},
                                                            {"locale", nullptr},
                                                            {"autoRefresh", interval},
                                                            {"closeToTray", true},
                                                            {"startOnBoot", false},
                                                            {"theme", "system"}}});
}

TEST(RefreshLoop, WaitsTheChosenIntervalAndRestartsAtOnceOnSettingsChange) {
  ClockedApp app;
  spawn_account_refresh(app);
  // The argument is the total number of waits since the clock was made, not the number of new
  // ones, so it grows with each step. Once it returns, the loop has read its settings and is
  // waiting.
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps().back(), 12 * kHour) << "default 12h";

  ASSERT_TRUE(set_refresh(app, "6h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(2)) << "a settings change ends the wait at once";
  EXPECT_EQ(app.manual.sleeps().back(), 6 * kHour);

  // Two moves add up to exactly six hours, so the wait ends on its deadline and not merely after
  // some overshoot.
  app.manual.advance(6 * kHour - 1);
  app.manual.advance(1);
  ASSERT_TRUE(app.manual.wait_for_sleep(3));
  EXPECT_EQ(app.manual.sleeps().back(), 6 * kHour) << "after the timer the same interval again";

  ASSERT_TRUE(set_refresh(app, "24h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(4));
  EXPECT_EQ(app.manual.sleeps().back(), 24 * kHour);
}

TEST(RefreshLoop, OffWaitsForASettingsChangeOnly) {
  ClockedApp app;
  ASSERT_TRUE(set_refresh(app, "off"));
  // Saving "off" left a signal pending. Taking it makes the loop start with none, so only the
  // later change to "6h" can wake it.
  app.state().settingsChanged.take();
  spawn_account_refresh(app);
  // Gives the loop real time to reach its wait. With "off" there is no timer, so the clock must
  // not have recorded a wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(app.manual.sleeps().empty());
  ASSERT_TRUE(set_refresh(app, "6h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps(), std::vector<std::uint64_t>{6 * kHour});
}

TEST(RefreshLoop, UnreadableSettingsGiveOneHour) {
  ClockedApp app;
  // A broken file gives a one-hour wait, shorter than the 12-hour default, so the loop keeps
  // running and soon looks at the settings again.
  app.write_file("settings.json", "{");
  spawn_account_refresh(app);
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps().back(), kHour);
}

// Refreshes with a stored key against the fake account service; the clock only moves when the test says so.
class KeyedLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the key is saved below, so that saving already uses a directory belonging to this
    // test.
    platform::testing::set_protection_key_dir(app.program_data_dir() / "userkey");
    accounts.reply_json("info", testing::account_json({testing::node_json(1, "a")}).dump());
    ASSERT_TRUE(commands::account::save_account_key(app, "k"));
  }
  // The directory is set through a free function and would outlive the fixture, so it is reset for
  // the tests that follow.
  void TearDown() override { platform::testing::set_protection_key_dir(std::nullopt); }

  std::size_t refreshes() const { return accounts.request_count(); }

  testing::FakeAccountService accounts;
  // Declared after the service and therefore destroyed first: the loop is stopped and joined while
  // the service it may be calling still exists.
  ClockedApp app;
};

TEST_F(KeyedLoop, SetupStartsTheLoopWhichRefreshesAtOnce) {
  // The stored selection matches the one node served, so the refresh leaves the settings unwritten
  // and raises no signal of its own.
  app.write_file("settings.json", R"({"autoRefresh":"off","selectedNodeId":"1"})");
  app::setup_app(app);
  const auto calls = app.calls();
  const auto spawned = std::find(calls.begin(), calls.end(), "spawn:account-refresh");
  ASSERT_NE(spawned, calls.end());
  // The loop has to be started before the window is fitted, so the position of both calls in the
  // log is compared.
  EXPECT_LT(spawned - calls.begin(), std::find(calls.begin(), calls.end(), "fit_main_window") - calls.begin());
  // Polls for at most 500 times 10 ms, about five seconds, because the refresh runs on another
  // thread.
  for (int i = 0; i < 500 && refreshes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(refreshes(), 1u) << "refreshed at start-up although autoRefresh is off";
}

TEST_F(KeyedLoop, OffRefreshesOnlyAtStartThenTheChosenInterval) {
  app.write_file("settings.json", R"({"autoRefresh":"off","selectedNodeId":"1"})");
  commands::account::spawn_account_refresh(app);
  ASSERT_TRUE(set_refresh(app, "6h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  // The change may land before or after the loop's first read of the interval; let it settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One or two waits may be on record by now. If the loop read "6h" while the signal was still
  // pending, its first wait ended at once and a second began; if it was still in "off", there is
  // just one. Counting on from this number keeps both outcomes valid.
  const auto settled = app.manual.sleeps().size();
  EXPECT_EQ(refreshes(), 1u) << "the start-up refresh, none for the change";
  app.manual.advance(6 * kHour - 1);
  // Leaves time for a refresh that comes a millisecond too early to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(refreshes(), 1u);
  app.manual.advance(1);
  ASSERT_TRUE(app.manual.wait_for_sleep(settled + 1));
  EXPECT_EQ(refreshes(), 2u) << "refreshed when the interval ran out";
  // Waiting in "off" records nothing on the clock, so every recorded wait must be the chosen
  // interval.
  for (const auto ms : app.manual.sleeps()) EXPECT_EQ(ms, 6 * kHour);
}

TEST_F(KeyedLoop, FailedRefreshKeepsTheSchedule) {
  // The service fails both times. The loop neither ends nor retries early: one refresh at the
  // start, then the next only after the full 24 hours.
  accounts.reply("info", testing::FakeAccountService::Reply{500, ""});
  app.write_file("settings.json", R"({"autoRefresh":"24h"})");
  commands::account::spawn_account_refresh(app);
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(refreshes(), 1u);
  app.manual.advance(24 * kHour);
  ASSERT_TRUE(app.manual.wait_for_sleep(2));
  EXPECT_EQ(refreshes(), 2u);
}

// A key written in clear by hand with a slip, or an answer cut inside the account's uuid: what the page gets
// and what the start-up refresh logs say what went wrong and where, never the text read.
TEST_F(KeyedLoop, ParseErrorsNeverQuoteTheKeyOrTheUuid) {
  struct Case {
    const char* name;
    const char* config;  // config.json; nullptr: a stored key
    const char* answer;  // the "info" answer; nullptr: a good one
    const char* channel;
    const char* code;
    const char* reason;
    // Searched in the log as the tail of the message, which shows that the position survives
    // although the text read is withheld.
    const char* where;
    const char* secret;  // a piece of the text read
  };
  const Case cases[] = {
      {"closing quote forgotten", R"({"accountKey": "wx-7d41c9a0e2})", nullptr, "key:get", "DATA_STORE_INVALID_JSON",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 31",
       " at line 1 column 31", "7d41"},
      {"line break inside the quotes", "{\n  \"accountKey\": \"wx-7d41\nc9a0e2\"\n}", nullptr, "key:get",
       "DATA_STORE_INVALID_JSON",
       "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to "
       "\\u000A or \\n at line 2 column 25",
       " at line 2 column 25", "7d41"},
      {"answer cut inside the uuid", nullptr, R"({"uuid":"3f1c-9b2e-)", "node:refresh", "NODE_API_MALFORMED_RESPONSE",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 20",
       " at line 1 column 20", "9b2e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate host for each case, since a config.json or a stored key from the previous one
    // would change what is read. The fake service is shared.
    ClockedApp run;
    if (c.config) {
      run.write_file("config.json", c.config);
    } else {
      ASSERT_TRUE(commands::account::save_account_key(run, "k"));
    }
    if (c.answer) accounts.reply("info", testing::FakeAccountService::Reply{200, c.answer});
    testing::LogCapture log("wexo_lib::commands::account");

    const auto reply = commands::dispatch_ipc(run, {c.channel, nullptr});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, c.code);
    EXPECT_EQ(reply.error().details->at("reason"), c.reason);
    // Searches the whole serialized error, so a leak through the message or any detail would be
    // found, not just one through the reason.
    EXPECT_EQ(reply.error().to_json().find(c.secret), std::string::npos) << reply.error().to_json();

    commands::account::spawn_account_refresh(run);
    // The first wait begins only after the start-up refresh has ended, so by now its failure has
    // been logged and the log can be read.
    ASSERT_TRUE(run.manual.wait_for_sleep(1));
    EXPECT_EQ(log.count("[data] Initial account refresh failed: "), 1) << log.text();
    EXPECT_EQ(log.count(c.code), 1) << log.text();
    EXPECT_EQ(log.count(c.where), 1) << log.text();
    EXPECT_EQ(log.text().find(c.secret), std::string::npos) << log.text();
  }
}

TEST(RefreshLoop, IntervalTable) {
  using state::AutoRefreshInterval;
  // No value means no timer at all, which differs from a wait of zero length.
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::off), std::nullopt);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h6), 6 * kHour);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h12), 12 * kHour);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h24), 24 * kHour);
}

TEST(TimerOrSignal, PendingSignalEndsTheWaitAndStopWins) {
  ManualClock clock;
  lib::Notify signal;
  signal.notify();
  // A default stop token can never ask for a stop, so only the signal or the timer can end this
  // wait. The signal was raised beforehand and must still count, or a change made between two
  // waits would be lost.
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::signal);
  EXPECT_FALSE(signal.take());

  std::stop_source stop;
  stop.request_stop();
  signal.notify();
  // Both reasons are present at once; stop is decided first and leaves the signal untouched.
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, stop.get_token()), Wake::stop);
  // This take also clears the signal, which the timer case below depends on: a pending one would
  // end that wait before the clock moves.
  EXPECT_TRUE(signal.take()) << "a signal seen while stopping stays pending";

  std::jthread mover([&] {
    // The two waits above were counted although they ended at once, so the third is the one to let
    // run out. Moving the clock before it begins would leave it waiting.
    clock.wait_for_sleep(3);
    clock.advance(kHour);
  });
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::timer);
}

TEST(TimerOrSignal, TheWaitStartsNoThreadOfItsOwn) {
  // A thread the system refuses would end the refresh loop; the wait needs none.
  const auto threads = [] {
    // On Linux this directory has one entry for each thread of the process, so its size is the
    // current thread count.
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  ManualClock clock;
  lib::Notify signal;
  const auto before = threads();
  std::jthread waiter([&] { EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::signal); });
  // Makes sure the waiter is inside its wait before the threads are counted; a helper thread would
  // exist by then and give before + 2.
  ASSERT_TRUE(clock.wait_for_sleep(1));
  EXPECT_EQ(threads(), before + 1) << "the waiting thread alone";
  signal.notify();
  // Joined before the signal is examined, since the waiter takes it on its own thread.
  waiter.join();
  EXPECT_FALSE(signal.take()) << "the wait took the signal";
}

}  // namespace
}  // namespace wexo
