// The one routing point between the page's "ipc_invoke" and the backend handlers.
#pragma once

#include <span>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "state/ipc.hpp"

namespace wexo::commands {

using Handler = Result<json> (*)(lib::AppHandle& app, const json& payload);

struct Channel {
  std::string_view name;
  Handler handler;
};

// The channel table, sorted by name.
std::span<const Channel> channels();

// Runs the channel's handler; UNKNOWN_IPC_CHANNEL for a name not in the table (compared byte for byte).
Result<json> dispatch_ipc(lib::AppHandle& app, const state::IpcInvokeRequest& request);

}  // namespace wexo::commands
