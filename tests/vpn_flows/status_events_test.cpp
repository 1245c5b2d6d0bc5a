// "vpn:onStatus" events reach the page in the order the states were stored, however many publishers race.
#include <atomic>
#include <random>
#include <thread>

#include "commands/vpn/status.hpp"
#include "vpn_fixture.hpp"

namespace wexo::testing {
namespace {

// Widens the gap between a store and its emission, where another publisher used to slip in.
void jitter_emissions(FakeApp& app) {
  app.on_emit = [](std::string_view) {
    thread_local std::minstd_rand random(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (random() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
  };
}

json stored_status(FakeApp& app) { return json::parse(app.state().vpn_status().write_json()); }

TEST_F(VpnFlows, StatusEventsFollowTheStoreOrder) {
  jitter_emissions(app);
  // Every "connected" store stamps the fake clock's time, which only moves forward: in store order the
  // stamps never decrease, so the events' stamps must not either.
  constexpr int kThreads = 4, kRounds = 200;
  {
    std::vector<std::jthread> publishers;
    for (int t = 0; t < kThreads; ++t) {
      publishers.emplace_back([this, t] {
        for (int i = 0; i < kRounds; ++i) {
          app.clock_.advance(1);
          commands::vpn::publish_status(app, i % 3 ? "connected" : "reconnecting", std::to_string(t));
        }
      });
    }
  }
  const auto events = status_events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kRounds));
  std::uint64_t last_stamp = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["connectedAtMs"].is_null()) continue;
    const auto stamp = events[i]["connectedAtMs"].get<std::uint64_t>();
    ASSERT_GE(stamp, last_stamp) << "event " << i << " is older than the one before it";
    last_stamp = stamp;
  }
  EXPECT_EQ(events.back(), stored_status(app));
}

TEST_F(VpnFlows, AStateStoredWhileARefreshEmitsReachesThePageAfterIt) {
  std::atomic<bool> step_done{false};
  std::jthread step;
  const auto refresher = std::this_thread::get_id();
  app.on_emit = [&](std::string_view) {
    if (std::this_thread::get_id() != refresher || step.joinable()) return;
    // Another publisher stores a newer state while the refresh's own is on its way to the page.
    step = std::jthread([&] {
      commands::vpn::publish_status(app, "error", "newer");
      step_done = true;
    });
    for (int i = 0; i < 50 && !step_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_TRUE(commands::vpn::refresh_and_emit_status(app));
  step.join();
  EXPECT_EQ(status_states(), (std::vector<std::string>{"disconnected", "error"}));
  EXPECT_EQ(status_events().back(), stored_status(app));
}

}  // namespace
}  // namespace wexo::testing
