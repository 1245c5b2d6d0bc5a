// The VPN channels as the dispatcher calls them; every payload is ignored.
#pragma once

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::commands::vpn {

Result<json> start_channel(lib::AppHandle& app, const json& payload);  // "vpn:start"
Result<json> stop_channel(lib::AppHandle& app, const json& payload);  // "vpn:stop"
Result<json> toggle_channel(lib::AppHandle& app, const json& payload);  // "vpn:toggle"
Result<json> status_channel(lib::AppHandle& app, const json& payload);  // "vpn:getStatus"
Result<json> traffic_channel(lib::AppHandle& app, const json& payload);  // "vpn:getTraffic"

}  // namespace wexo::commands::vpn
