// What one core configuration is rendered from, besides the nodes. Borrowed views: the caller keeps the
// account record and the settings alive while it renders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "state/user_settings.hpp"

namespace wexo::mihomo_config {

struct RealityInput {
  std::span<const std::string> serverNames;
  std::span<const std::string> shortIds;
};

struct ConfigInput {
  std::string_view uuid;                     // the account's uuid as stored: every entry's credential
  std::optional<RealityInput> reality;       // networkSetting.realitySettings
  std::optional<std::string_view> selectedName;  // trimmed node_name of the chosen node
  std::optional<std::string_view> transportPath;    // networkSetting.path
  std::optional<std::string_view> grpcServiceName;  // networkSetting.grpcSettings.serviceName
  std::uint16_t mixedPort = 7890;
  bool dnsAndTun = true;
  state::ProxyMode mode = state::ProxyMode::split;
};

// One entry of `proxies`: its name and its mapping (keys in ascending byte order).
struct RenderedProxy {
  std::string name;
  json entry;
};

}  // namespace wexo::mihomo_config
