// The core configuration document: listeners, controller, DNS and TUN capture, one proxy entry per usable
// node, the AUTO / PROXY / FINAL groups and the routing rules. No input or output.
#pragma once

#include <span>
#include <string>

#include "lib/error.hpp"
#include "mihomo_config/config_input.hpp"
#include "nodeapi/node.hpp"

namespace wexo::mihomo_config {

// The YAML text for the selectable nodes (account order). Reads CONTROLLER_PORT and CONTROL_API_SECRET.
// MIHOMO_CONFIG_ACCOUNT_MISSING, NO_RENDERABLE_NODES, MIHOMO_CONFIG_RENDER_FAILED, or the secret's error.
Result<std::string> render_config(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input);

// The document tree before it is written as YAML (same errors but the writer's).
Result<ordered_json> build_document(std::span<const nodeapi::NodeDto> nodes, const ConfigInput& input);

}  // namespace wexo::mihomo_config
