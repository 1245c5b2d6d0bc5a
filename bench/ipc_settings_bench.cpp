// One "settings:get" and one "settings:set" through the dispatcher, envelope in and out.
#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "support/fake_app.hpp"

namespace {

// The settings file is written once, before the loop. Each pass then covers parsing the arguments,
// dispatching and building the reply text.
void BM_SettingsGet(benchmark::State& state) {
  wexo::testing::FakeApp app;
  app.write_file("settings.json", R"({"proxyMode":"smart","selectedNodeId":"42","locale":"en"})");
  const std::string args = R"({"request":{"channel":"settings:get","payload":null}})";
  for (auto _ : state) benchmark::DoNotOptimize(wexo::app::ipc_invoke(app, args));
}
BENCHMARK(BM_SettingsGet);

// Every pass sends the same payload, so from the second one on the values are those already sent.
void BM_SettingsSet(benchmark::State& state) {
  wexo::testing::FakeApp app;
  const std::string args =
      R"({"request":{"channel":"settings:set","payload":{"proxyMode":"smart","selectedNodeId":"42","locale":"zh-CN",)"
      R"("autoRefresh":"6h","closeToTray":true,"startOnBoot":false,"theme":"dark"}}})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(wexo::app::ipc_invoke(app, args));
    // Clearing the fake's records is upkeep of the test, so it stays off the clock.
    state.PauseTiming();
    app.clear_records();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SettingsSet);

}  // namespace
