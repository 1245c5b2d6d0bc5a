// One connect and one disconnect through the dispatcher against a privileged service and a core that answer
// at once. The fake clock makes the fixed pauses zero, so what is measured is the program's own overhead
// plus the loopback HTTP round trips.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "commands/vpn/runtime_calls.hpp"
#include "control_api/endpoint.hpp"
#include "app/app.hpp"
#include "vpn_service/service_settings.hpp"
#include "support/fake_app.hpp"
#include "support/fake_core_api.hpp"
#include "support/fake_service_manager.hpp"
#include "support/fake_vpn_service.hpp"

namespace {

using namespace wexo;

// Starts the fakes and points the program at them before the first call, so that connecting
// reaches neither a real service nor a real core. A pass is one vpn:start followed by one
// vpn:stop, and the reported time is that of the pair.
void BM_VpnConnectDisconnect(benchmark::State& state) {
  testing::FakeApp app;
  testing::FakeVpnService service;
  service.start();
  // The fake core gets the program's own secret, so both sides agree on it. The dereference
  // presumes that a secret could be obtained.
  testing::FakeCoreApi core(*control_api::control_api_secret());
  core.start();
  testing::FakeServiceManager manager;
  manager.states = {platform::ServiceState::running};
  control_api::testing::set_controller_port(static_cast<std::uint16_t>(core.port()));
  commands::vpn::testing::use_service_manager(&manager);
  ::setenv(std::string(vpn_service::kEndpointVar).c_str(), service.base_url().c_str(), 1);
  ::setenv("ProgramData", app.program_data_dir().c_str(), 1);
  // Asked for after ProgramData has been set, so a path derived from that variable lies in the
  // fake app's folder.
  const auto binary = vpn_service::runtime_binary_path();
  std::filesystem::create_directories(binary.parent_path());
  std::ofstream(binary) << "core";
  // The settings written next select "7", so node 7 has to be in this list; the id is a number
  // here and text there.
  app.write_file("account-cache.json",
                 R"({"uuid":"0f8c9a52-7d1e-4c3b-9a51-2b6f8e4d1c70","enable":1,"pro":true,)"
                 R"("traffic":{"used":0,"total":0,"remaining":0},"nodes":[)"
                 R"({"node_id":7,"node_name":"Tokyo 1","node_type":"vless","connect_add":"198.51.100.7","node_port":443},)"
                 R"({"node_id":9,"node_name":"Oslo","node_type":"trojan","connect_add":"198.51.100.9","node_port":443}]})");
  app.write_file("settings.json", R"({"proxyMode":"split","selectedNodeId":"7"})");

  const std::string connect = R"({"request":{"channel":"vpn:start","payload":null}})";
  const std::string disconnect = R"({"request":{"channel":"vpn:stop","payload":null}})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::ipc_invoke(app, connect));
    benchmark::DoNotOptimize(app::ipc_invoke(app, disconnect));
    state.PauseTiming();
    // A core that survived the stop would keep the next pass from measuring a fresh connect, so
    // the run is marked as failed.
    if (service.running.load()) state.SkipWithError("the core was left running");
    app.clear_records();
    service.clear_log();
    state.ResumeTiming();
  }

  // The override was given the address of a local object, so it must be taken back before this
  // function returns. The port is reset too, so later benchmarks in this process do not call a
  // fake that has ended.
  commands::vpn::testing::use_service_manager(nullptr);
  control_api::testing::set_controller_port(0);
}
BENCHMARK(BM_VpnConnectDisconnect)->Unit(benchmark::kMillisecond);

}  // namespace
