/*
 * Renders account nodes into the proxies a configuration lists, and draws the account's share of
 * the render input. One set of used names runs through all the nodes of a call, so their order
 * matters.
 */
#include "mihomo_config/proxy_list.hpp"

#include <set>
#include <string>

#include "mihomo_config/render_proxy.hpp"

namespace wexo::mihomo_config {
namespace {

// An empty string stays present as an empty view; only a missing one gives none.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

std::vector<ListedProxy> list_proxies(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input) {
  std::set<std::string, std::less<>> used_names;
  std::vector<ListedProxy> listed;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Skipped nodes shift positions, so the index is stored: if node 0 does not render and node 1
    // does, listed[0] has node_index 1.
    if (auto rendered = render_proxy(input, used_names, nodes[i])) listed.push_back({i, std::move(*rendered)});
  }
  return listed;
}

ConfigInput account_config_input(const nodeapi::MeResponse& account) {
  ConfigInput input{.uuid = account.uuid};
  if (const auto& network = account.networkSetting) {
    if (network->realitySettings) {
      input.reality = RealityInput{network->realitySettings->serverNames, network->realitySettings->shortIds};
    }
    input.transportPath = view(network->path);
    if (network->grpcSettings) input.grpcServiceName = view(network->grpcSettings->serviceName);
  }
  return input;
}

}  // namespace wexo::mihomo_config
