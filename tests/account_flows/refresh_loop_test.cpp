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
#include "support/manual_clock.hpp"

namespace wexo {
namespace {
using namespace commands::account;
using testing::FakeApp;
using testing::ManualClock;

// A host whose background waits block until the test moves its clock.
class ClockedApp : public FakeApp {
 public:
  ~ClockedApp() override {
    state().shutdown.request_stop();
    join_tasks();
  }
  lib::Clock& clock() override { return manual; }
  ManualClock manual;
};

constexpr std::uint64_t kHour = 3'600'000;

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
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps().back(), 12 * kHour) << "default 12h";

  ASSERT_TRUE(set_refresh(app, "6h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(2)) << "a settings change ends the wait at once";
  EXPECT_EQ(app.manual.sleeps().back(), 6 * kHour);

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
  app.state().settingsChanged.take();
  spawn_account_refresh(app);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(app.manual.sleeps().empty());
  ASSERT_TRUE(set_refresh(app, "6h"));
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps(), std::vector<std::uint64_t>{6 * kHour});
}

TEST(RefreshLoop, UnreadableSettingsGiveOneHour) {
  ClockedApp app;
  app.write_file("settings.json", "{");
  spawn_account_refresh(app);
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(app.manual.sleeps().back(), kHour);
}

// Refreshes with a stored key against the fake account service; the clock only moves when the test says so.
class KeyedLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_protection_key_dir(app.program_data_dir() / "userkey");
    accounts.reply_json("info", testing::account_json({testing::node_json(1, "a")}).dump());
    ASSERT_TRUE(commands::account::save_account_key(app, "k"));
  }
  void TearDown() override { platform::testing::set_protection_key_dir(std::nullopt); }

  std::size_t refreshes() const { return accounts.request_count(); }

  testing::FakeAccountService accounts;
  ClockedApp app;
};

TEST_F(KeyedLoop, SetupStartsTheLoopWhichRefreshesAtOnce) {
  app.write_file("settings.json", R"({"autoRefresh":"off","selectedNodeId":"1"})");
  app::setup_app(app);
  const auto calls = app.calls();
  const auto spawned = std::find(calls.begin(), calls.end(), "spawn:account-refresh");
  ASSERT_NE(spawned, calls.end());
  EXPECT_LT(spawned - calls.begin(), std::find(calls.begin(), calls.end(), "fit_main_window") - calls.begin());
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
  const auto settled = app.manual.sleeps().size();
  EXPECT_EQ(refreshes(), 1u) << "the start-up refresh, none for the change";
  app.manual.advance(6 * kHour - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(refreshes(), 1u);
  app.manual.advance(1);
  ASSERT_TRUE(app.manual.wait_for_sleep(settled + 1));
  EXPECT_EQ(refreshes(), 2u) << "refreshed when the interval ran out";
  for (const auto ms : app.manual.sleeps()) EXPECT_EQ(ms, 6 * kHour);
}

TEST_F(KeyedLoop, FailedRefreshKeepsTheSchedule) {
  accounts.reply("info", testing::FakeAccountService::Reply{500, ""});
  app.write_file("settings.json", R"({"autoRefresh":"24h"})");
  commands::account::spawn_account_refresh(app);
  ASSERT_TRUE(app.manual.wait_for_sleep(1));
  EXPECT_EQ(refreshes(), 1u);
  app.manual.advance(24 * kHour);
  ASSERT_TRUE(app.manual.wait_for_sleep(2));
  EXPECT_EQ(refreshes(), 2u);
}

TEST(RefreshLoop, IntervalTable) {
  using state::AutoRefreshInterval;
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::off), std::nullopt);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h6), 6 * kHour);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h12), 12 * kHour);
  EXPECT_EQ(refresh_interval_ms(AutoRefreshInterval::h24), 24 * kHour);
}

TEST(TimerOrSignal, PendingSignalEndsTheWaitAndStopWins) {
  ManualClock clock;
  lib::Notify signal;
  signal.notify();
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::signal);
  EXPECT_FALSE(signal.take());

  std::stop_source stop;
  stop.request_stop();
  signal.notify();
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, stop.get_token()), Wake::stop);
  EXPECT_TRUE(signal.take()) << "a signal seen while stopping stays pending";

  std::jthread mover([&] {
    clock.wait_for_sleep(3);
    clock.advance(kHour);
  });
  EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::timer);
}

TEST(TimerOrSignal, TheWaitStartsNoThreadOfItsOwn) {
  // A thread the system refuses would end the refresh loop; the wait needs none.
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  ManualClock clock;
  lib::Notify signal;
  const auto before = threads();
  std::jthread waiter([&] { EXPECT_EQ(wait_timer_or_signal(clock, signal, kHour, {}), Wake::signal); });
  ASSERT_TRUE(clock.wait_for_sleep(1));
  EXPECT_EQ(threads(), before + 1) << "the waiting thread alone";
  signal.notify();
  waiter.join();
  EXPECT_FALSE(signal.take()) << "the wait took the signal";
}

}  // namespace
}  // namespace wexo
