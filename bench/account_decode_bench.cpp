// Decoding a full-size account answer (4 MiB, 5,000 nodes) next to a bare nlohmann parse of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/selection/configured_nodes.hpp"
#include "commands/selection/tier_filter.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/service.hpp"

namespace {

constexpr int kNodes = 5000;

// A realistic answer padded (inside a node's text field) to just under the 4 MiB response cap.
const std::string& answer() {
  static const std::string text = [] {
    std::string nodes;
    for (int i = 0; i < kNodes; ++i) {
      if (i) nodes += ',';
      nodes += R"({"node_id":)" + std::to_string(100000 + i) + R"(,"node_name":"Node )" + std::to_string(i) +
               R"( Tokyo","node_type":"vless","connect_add":"n)" + std::to_string(i) +
               R"(.edge.example.net","node_port":443,"connect_port":"20000-20100","method":"pbk-)" +
               std::to_string(i * 7919) +
               R"(","tls":"reality","encryption":"none","network":"tcp","sni_host":"www.example.com","alter_id":0,)"
               R"("country":"JP","city":"Tokyo","sponsor":"Sponsor )" +
               std::to_string(i % 17) +
               R"(","sponsor_link":"https://sponsor.example/)" + std::to_string(i) + R"(","pro_node":)" +
               (i % 3 == 0 ? "\"1\"" : "false") + R"(,"zone":{"free":["basic"],"pro":["plus","max"]},"available":true})";
    }
    std::string head = R"({"uuid":"3f0a6c1e-8d2b-4f5e-9a7c-0b1d2e3f4a5b","enable":1,"pro":false,)"
                       R"("traffic":{"used":123456789,"total":107374182400,"remaining":107250725611},)"
                       R"("speed_limit":100,"device_limit":5,"networkSetting":{"network":"tcp","security":"reality",)"
                       R"("path":"/ws","grpcSettings":{"serviceName":"grpc"},"realitySettings":{"target":"t:443",)"
                       R"("serverNames":["www.example.com"],"shortIds":["0123abcd"]}},"nodes":[)";
    std::string out = head + nodes + "]}";
    // Pad with white space (allowed around the value) to the cap exactly.
    if (out.size() < wexo::nodeapi::kMaxResponseBytes) out.append(wexo::nodeapi::kMaxResponseBytes - out.size(), ' ');
    return out;
  }();
  return text;
}

void BM_BareNlohmannParse(benchmark::State& state) {
  const auto& text = answer();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_ParseMeResponse(benchmark::State& state) {
  const auto& text = answer();
  for (auto _ : state) {
    auto me = wexo::nodeapi::parse_me_response(text);
    if (!me || me->nodes.size() != kNodes) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(me);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMeResponse)->Unit(benchmark::kMillisecond);

// What a refresh does with the answer afterwards: the selectable nodes.
void BM_SelectableNodes(benchmark::State& state) {
  const auto me = *wexo::nodeapi::parse_me_response(answer());
  for (auto _ : state) {
    auto nodes = wexo::commands::selection::selectable_nodes(me);
    benchmark::DoNotOptimize(nodes);
  }
}
BENCHMARK(BM_SelectableNodes)->Unit(benchmark::kMillisecond);

// The nodes the core configuration lists (selection, reconcile, tray list, payloads each ask for them).
void BM_ConfiguredNodes(benchmark::State& state) {
  const auto me = *wexo::nodeapi::parse_me_response(answer());
  for (auto _ : state) {
    auto nodes = wexo::commands::selection::configured_nodes(me);
    benchmark::DoNotOptimize(nodes);
  }
}
BENCHMARK(BM_ConfiguredNodes)->Unit(benchmark::kMillisecond);

}  // namespace
