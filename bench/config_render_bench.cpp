// The core configuration for 5,000 nodes of mixed protocols: render time and YAML size.
#include <benchmark/benchmark.h>

#include <vector>

#include "mihomo_config/render_config.hpp"

namespace {

// Derives each node from its index alone, so every run renders the same input. Type, network, port
// range and TLS kind repeat with periods 7, 4, 3 and 11, which share no factor, so every
// combination turns up within 924 nodes. Node 3, for example, is vless over tcp with a port range
// and reality.
std::vector<wexo::nodeapi::NodeDto> nodes(std::size_t count) {
  static const char* kTypes[] = {"ss", "tuic", "vmess", "vless", "trojan", "anytls", "hysteria2"};
  static const char* kNetworks[] = {"ws", "grpc", "h2", "tcp"};
  std::vector<wexo::nodeapi::NodeDto> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    wexo::nodeapi::NodeDto n;
    n.node_id = static_cast<std::int64_t>(i);
    n.node_name = "节点 " + std::to_string(i) + " Hong Kong";
    n.node_type = kTypes[i % 7];
    n.connect_add = "node" + std::to_string(i) + ".example.net";
    n.node_port = 443;
    n.connect_port = i % 3 == 0 ? std::optional<std::string>("20000-20100") : std::nullopt;
    n.method = "aes-256-gcm";
    n.tls = i % 11 == 3 ? "reality" : "tls";
    n.network = kNetworks[i % 4];
    n.sni_host = "sni" + std::to_string(i) + ".example.net";
    out.push_back(std::move(n));
  }
  return out;
}

void BM_RenderConfig5000(benchmark::State& state) {
  const auto list = nodes(5000);
  const std::vector<std::string> server_names{"sn.example.net"}, short_ids{"ab12"};
  // The selected name has to match a generated node name character for character; here it is that
  // of node 42.
  const wexo::mihomo_config::ConfigInput input{
      .uuid = "0f8b1c2e-3d4a-4b5c-8d9e-0a1b2c3d4e5f",
      .reality = wexo::mihomo_config::RealityInput{server_names, short_ids},
      .selectedName = "节点 42 Hong Kong",
      .transportPath = "/ws",
      .mode = wexo::state::ProxyMode::smart};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = wexo::mihomo_config::render_config(list, input);
    if (!text) {
      // SkipWithError does not leave the loop body, so the break keeps text->size() from being
      // called on a result that holds an error.
      state.SkipWithError(text.error().message.c_str());
      break;
    }
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["yaml_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderConfig5000)->Unit(benchmark::kMillisecond);

}  // namespace
