// Names the core configuration already gives a meaning to: its three groups and the core's own outbounds.
// A node under one of them would stand beside a group or outbound of that name: the core refuses the
// document, or a chosen node called "DIRECT" sends the traffic past the tunnel. So no proxy takes one.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace wexo::mihomo_config {

inline constexpr std::string_view kAutoGroup = "AUTO";
inline constexpr std::string_view kProxyGroup = "PROXY";
inline constexpr std::string_view kFinalGroup = "FINAL";
inline constexpr std::string_view kDirect = "DIRECT";

inline constexpr std::array<std::string_view, 9> kReservedNames{
    kAutoGroup, kProxyGroup, kFinalGroup, kDirect, "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"};

// Byte for byte, as the core compares names: "direct" or "Auto" is a name of its own.
inline bool is_reserved_name(std::string_view name) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

}  // namespace wexo::mihomo_config
