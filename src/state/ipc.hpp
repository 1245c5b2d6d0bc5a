// The request and reply of "ipc_invoke".
#pragma once

#include <string>

#include "lib/error.hpp"

namespace wexo::state {

struct IpcInvokeRequest {
  std::string channel;
  json payload;  // null when absent

  // The command's `request` argument: {channel, payload?} or [channel] / [channel, payload].
  static std::expected<IpcInvokeRequest, std::string> from_command_arg(const json& arg);
};

struct IpcResponse {
  Result<json> result;

  // Compact {"ok":…,"data":…,"error":…}, always all three keys in this order.
  std::string to_json() const;
};

}  // namespace wexo::state
