// Public endpoints the core configuration points at.
#pragma once

#include <string_view>

namespace wexo::mihomo_config {

// Answers 204 on /generate_204: the AUTO group's test URL and the node latency test's target.
inline constexpr std::string_view kConnectivityCheckUrl = "https://www.gstatic.com/generate_204";
// The remote domain list routed through PROXY; the core fetches it every day.
inline constexpr std::string_view kGfwRuleListUrl =
    "https://cdn.jsdelivr.net/gh/Loyalsoldier/clash-rules@release/gfw.txt";

}  // namespace wexo::mihomo_config
